// A little memory kept back for the end of a run that ran out of it.
#pragma once

namespace tolbrix {

// Sets aside a reserve and has operator new give it back the first time an allocation fails,
// then try once more. When the second try fails too, std::bad_alloc is thrown as usual, and the
// memory given back leaves room for the exception itself and for what the run does about it
// (the report of error 7, the messages already closed off). False when not even the reserve could
// be had: the run is out of memory before it starts.
bool reserveMemory();

}  // namespace tolbrix
