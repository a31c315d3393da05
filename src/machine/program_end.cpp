// Program end (function 4Ch): the exit code travels up to main() as an exception, so that the
// terminal is restored and every host object is closed on the way out.
#include "machine/dos.h"

namespace machine {

void DosExit(int exitCode) { throw ProgramEnd{exitCode}; }

}  // namespace machine
