#pragma once
// A CA, a server certificate it signed for localhost and 127.0.0.1 with
// its key, and another CA that signed nothing, made by openssl in `dir`:
// ca.pem, server.pem, server.key, other-ca.pem.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline void MakeCertificates(const std::filesystem::path& dir) {
  const std::string d = dir.string();
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string script =
      "cd '" + d + "' && openssl req -x509 " + ec + " -keyout ca.key -out ca.pem -days 2 -subj /CN=qm471-test-ca && "
      "openssl req -x509 " + ec + " -keyout other-ca.key -out other-ca.pem -days 2 -subj /CN=qm471-other-ca && "
      "openssl req " + ec + " -keyout server.key -out server.csr -subj /CN=localhost && "
      "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
      "-extfile san.ext && chmod 644 server.key";
  ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0) << "openssl";
}
