// The headless front end: no terminal; keys come from the key script only, screens are read
// through dumps. When the program looks for a key after the script's last item the run ends
// with status 3 (main() then writes the --screen dump).
#include <ctime>

#include "host/frontends.h"
#include "host/key_script.h"
#include "machine/clock.h"
#include "machine/dos.h"

namespace host {
namespace {

class HeadlessFrontEnd : public machine::FrontEnd {
 public:
  explicit HeadlessFrontEnd(std::vector<KeyScriptItem> script) : player_(std::move(script)) {
    SetRefreshesAsTimeMoves(false);  // screens are read through dumps only
  }

  void PollKeys() override {}
  void Refresh(bool) override {}
  void Beep() override {}

  void Sleep(double seconds) override { SleepWallSeconds(seconds); }

  void KeyboardLook() override {
    if (player_.Finished()) throw machine::ProgramEnd{kScriptEndStatus};
    player_.Look();
    // The receive loops look on every poll; during a script's wait there is nothing to do.
    SetKeysIdleUntil(player_.HeldUntil());
  }

 private:
  KeyScriptPlayer player_;
};

}  // namespace

void SleepWallSeconds(double seconds) {
  if (seconds <= 0) return;
  struct timespec ts;
  ts.tv_sec = time_t(seconds);
  ts.tv_nsec = long((seconds - double(ts.tv_sec)) * 1e9);
  nanosleep(&ts, nullptr);
}

std::unique_ptr<machine::FrontEnd> CreateHeadlessFrontEnd(const Options& options) {
  return CreateHeadlessFrontEnd(options, options.keys.empty() ? std::vector<KeyScriptItem>{}
                                                              : LoadKeyScript(options.keys));
}

std::unique_ptr<machine::FrontEnd> CreateHeadlessFrontEnd(const Options&,
                                                          std::vector<KeyScriptItem> script) {
  return std::make_unique<HeadlessFrontEnd>(std::move(script));
}

}  // namespace host
