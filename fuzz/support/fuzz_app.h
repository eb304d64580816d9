// An App over the fake back end for the target that runs whole handlers (the
// settings server), its HTTPS answering as OneReplyHttps does.
#pragma once

#include "context/app.h"
#include "platform/fake/fake_platform.h"
#include "support/fuzz_support.h"

namespace pemra::fuzz {

// One App for the whole run, with APPDATA and the log in a folder of its own
// under TMPDIR.
struct FuzzApp {
  FuzzApp();
  ~FuzzApp();
  static FuzzApp& get();
  // Puts the settings back to the defaults, so that each input starts alike.
  void resetConfig();

  std::string dir;
  fake::FakePlatform fake;
  OneReplyHttps* https;
  App app;
};

}  // namespace pemra::fuzz
