#pragma once
// One ordered record of everything the code under test did to its seams:
// driver calls and message boxes alike.

#include <string>
#include <vector>

using Journal = std::vector<std::string>;
