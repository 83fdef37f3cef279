#include "send/confirm.h"

#include "pack/returns.h"
#include "send/send_names.h"

namespace tolbrix::send {
namespace {

// The report, held until it is known whether it is to be written.
class HeldReport final : public tool::TextSink {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The hours as seconds past which a message is old enough to be missing: the matching counts
// those "more than" that old, so 0 hours is every age, the one of a message sent this second too.
std::int64_t missingAfterSeconds(std::uint32_t hours) {
  return hours == 0 ? -1 : std::int64_t{hours} * 3600;
}

}  // namespace

int confirmReturns(const ConfirmRequest& request, tool::TextSink& notes) {
  pack::ReturnsRequest returns;
  returns.qwkFile = request.packetFile;
  returns.ledgerOf = ledgerPacketName(request.packetFile);
  returns.json = request.options.json;
  returns.account = request.options.account;
  returns.missingAfterPackets = request.options.missingAfterPackets;
  returns.missingAfterSeconds = missingAfterSeconds(request.options.missingAfterHours);
  HeldReport report;
  const int status = pack::confirmReturns(returns, report, notes);
  if (request.reportAlways || status != pack::EXIT_RETURNS_SOUND) {
    tool::StandardOutput out;
    out.write(report.text());
    out.finish();
  }
  return status;
}

}  // namespace tolbrix::send
