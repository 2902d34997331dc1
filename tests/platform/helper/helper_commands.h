/*
 * Declares command entry points taking an argument list and returning int.
 */
#pragma once

namespace helper {

int Reg(int argc, char** argv);
int Mutex(int argc, char** argv);

} // namespace helper
