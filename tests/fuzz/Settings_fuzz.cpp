// qm471.conf as any bytes: taken or refused, never a crash, and what is
// taken is text the topics and payloads can carry.
#include <cstdlib>

#include "FuzzFile.h"
#include "config/SafeInput.h"
#include "config/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const FuzzFile file(data, size);
  Settings settings;
  std::string refusal;
  if (!ReadSettings(file.Path(), settings, refusal)) return 0;
  const MqttSetting& m = settings.mqtt;
  for (const std::string* text : {&m.site, &m.topicPrefix, &m.discoveryPrefix, &m.username, &m.password}) {
    if (!CleanText(*text)) std::abort();
  }
  for (const ChannelSetting& c : settings.channels) {
    if (!CleanText(c.name) || !CleanText(c.unit) || !(c.scale != 0 && c.scale <= 1e6 && c.scale >= -1e6)) std::abort();
  }
  return 0;
}
