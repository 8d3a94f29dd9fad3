#pragma once
// The program's key, under which the store's tests keep their values.
#include <string>

inline const std::string kProgram = "HKEY_LOCAL_MACHINE\\SOFTWARE\\QUELM\\Halvex4";
