/*
 * Walks a packet through the check and keeps its id and counts, not the findings themselves. To
 * show the findings the packet is walked again, with the first walk's counts telling whether a
 * walk is needed and whether the packet still reads the same.
 */
#include "pack/packet_scan.h"

#include <stdexcept>

#include "check/packet_check.h"
#include "pack/pack_names.h"

namespace tolbrix::pack {
namespace {

using check::Finding;
using check::Severity;

class ScanVisitor : public check::PacketVisitor {
 public:
  void packetId(std::string_view id) override { scan_.packetId = id; }
  void finding(const Finding& finding) override {
    if (finding.severity == Severity::PROBLEM) {
      ++scan_.tally.problems;
    } else {
      ++scan_.tally.warnings;
    }
  }
  void messageEnds(const check::CheckedMessage& /*message*/) override { ++scan_.tally.messages; }

  const PacketScan& scan() const { return scan_; }

 private:
  PacketScan scan_;
};

class FindingPrinter final : public ScanVisitor {
 public:
  FindingPrinter(tool::TextSink& out, Severity severity) : out_(out), severity_(severity) {}

  // The base counts findings of both severities, though one alone is printed, because the
  // comparison after the walk needs the full tally.
  void finding(const Finding& finding) override {
    ScanVisitor::finding(finding);
    if (finding.severity == severity_) out_.write(check::findingLine(finding));
  }

 private:
  tool::TextSink& out_;
  Severity severity_;
};

void writeFindingsOf(tool::ByteReader& packet, const PacketScan& first, Severity severity,
                     tool::TextSink& out) {
  const std::uint64_t expected =
      severity == Severity::PROBLEM ? first.tally.problems : first.tally.warnings;
  if (expected == 0) return;
  packet.rewind();
  FindingPrinter printer(out, severity);
  check::walkPacket(packet, printer);
  const check::CheckTally& again = printer.scan().tally;
  // The lines are in `out` already when a difference is noticed, so a caller that gets the
  // exception may have shown some of them.
  if (again.messages != first.tally.messages || again.problems != first.tally.problems ||
      again.warnings != first.tally.warnings) {
    throw std::runtime_error("the packet changed while it was read");
  }
}

}  // namespace

PacketScan scanPacket(tool::ByteReader& packet) {
  packet.rewind();
  ScanVisitor visitor;
  check::walkPacket(packet, visitor);
  return visitor.scan();
}

// One walk for each severity puts the problems before the warnings without holding findings in
// memory. With 2 problems and no warnings, the packet is walked once.
void writeFindings(tool::ByteReader& packet, const PacketScan& scan, tool::TextSink& out) {
  writeFindingsOf(packet, scan, Severity::PROBLEM, out);
  writeFindingsOf(packet, scan, Severity::WARNING, out);
}

// Both sides are upper-cased, so the letter case of neither matters.
bool namesPacket(const PacketScan& scan, const std::string& id) {
  return upperCased(scan.packetId) == upperCased(id);
}

}  // namespace tolbrix::pack
