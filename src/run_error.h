// The one failure of a run: an error number and the place where it happened. Every layer
// throws it and only the driver catches it, so it belongs to none of them.
#pragma once

#include <cstdint>

namespace tolbrix {

// The numbers that a report can show. They are the long-established numbers of DOS-era QWK
// tools, so scripts and sysops can look them up; the exit status of a failed run is the same
// number.
enum class ErrorNumber : std::uint8_t {
  // a switch has a value that means nothing
  ILLEGAL_FUNCTION_CALL = 5,
  OVERFLOW_16_BIT = 6,     // the conference is no number, or one that does not fit 16 bits
  OUT_OF_MEMORY = 7,       // no memory: to open a file, or for the run itself
  OUT_OF_TEXT_SPACE = 14,  // a message's text would outgrow its store
  INTERNAL = 51,           // any other failure that the file system reports
  FILE_NOT_FOUND = 53,     // the list file does not exist
  DEVICE_IO = 57,          // the device reports a general failure or is not there
  DISK_FULL = 61,          // the packet file takes fewer bytes than it was given
  BAD_FILE_NAME = 64,      // a file name is empty, too long, or not in code page 437
  TOO_MANY_FILES = 67,     // too many files are open
  WRITE_PROTECTED = 70,    // the disk is write-protected
  DRIVE_NOT_READY = 71,    // no medium in the drive
  MEDIA_ERROR = 72,        // a read or write fault of the medium
  PATH_ACCESS = 75,        // access refused, a folder of that name, the same file twice
  PATH_NOT_FOUND = 76,     // a folder in the file name does not exist
};

// Every operation of a run that can fail has a number of its own, the same in every run and
// every build. New operations take new numbers; a number is never reused.
enum class Location : std::uint16_t {
  LIST_OPEN = 1,           // opening the list file and reading its first piece
  LIST_READ = 2,           // reading a further piece of the list file
  LIST_CLOSE = 3,          // closing the list file
  PACKET_OPEN = 4,         // opening or creating the packet file
  PACKET_LOCK = 5,         // locking the packet file against other runs
  PACKET_SAME_FILE = 6,    // telling the packet file from the list file
  PACKET_SIZE = 7,         // taking the size of the packet file
  PACKET_ID_BLOCK = 8,     // writing the identification block
  PACKET_MESSAGE = 9,      // writing a message
  PACKET_CLOSE = 10,       // closing the packet file
  CONFERENCE_NUMBER = 11,  // storing the conference number into 16 bits
  MESSAGE_LINE = 12,       // adding a line to a message's text
  MESSAGE_CLOSING = 13,    // adding the closing lines to a message's text
  PACKET_FILE_KIND = 14,   // telling that the packet file is a regular file
  PACKET_REPLACED = 15,    // finding the locked packet file under its name again
  PACKET_UNSOUND = 16,     // telling that the packet file holds whole messages only
  MEMORY = 17,             // getting memory, anywhere in the run
  LIST_NAME = 18,          // checking the list file's name
  PACKET_NAME = 19,        // checking the packet file's name
  ENCODING_SWITCH = 20,    // reading the value of "/E:"
  LIST_RECOUNTED = 21,     // telling that the list file makes the parts it was counted to make
  CONFERENCE_VALUE = 22,   // reading a number from the value of "/C:"
};

struct RunError {
  ErrorNumber number;
  Location location;

  bool operator==(const RunError&) const = default;
};

}  // namespace tolbrix
