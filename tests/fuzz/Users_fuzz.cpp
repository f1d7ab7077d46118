// users_file as any bytes, read as qm471.conf's [http] reads it: taken or
// refused, never a crash; what is taken is a name and a hash of a kind
// checked and of a cost a board can afford.
#include <crypt.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "FuzzFile.h"
#include "config/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const FuzzFile users(data, size);
  const std::string conf = "[http]\nlisten=127.0.0.1:8471\nusers_file=" + users.Path() + "\n";
  const FuzzFile file(reinterpret_cast<const uint8_t*>(conf.data()), conf.size());
  Settings settings;
  std::string refusal;
  if (!ReadSettings(file.Path(), settings, refusal)) return 0;
  if (settings.http.users.empty()) std::abort();
  for (const auto& [name, hash] : settings.http.users) {
    if (name.empty() || name.find(':') != std::string::npos || hash.find_first_of(" :\n") != std::string::npos) {
      std::abort();
    }
    // A bcrypt cost beyond the bound would make each login a hang.
    if (hash.rfind("$2", 0) == 0 && std::atoi(hash.c_str() + 4) > kMostBcryptCost) std::abort();
  }
  return 0;
}
