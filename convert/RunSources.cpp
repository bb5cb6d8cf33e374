/*
 * Collects file identities through Add, so Holds can only recognise sources added before it is
 * asked.
 */
#include "convert/RunSources.h"

bool KeepsSources(const ProcessState& state) {
  return state.SilenceMode && !state.ReplaceSources && state.Format != OutputFormat::Bmp;
}

void RunSources::Add(const std::string& path) {
  platform::FileIdentity identity;
  if (platform::IdentityOf(path, identity)) Identities.insert(identity);
}

bool RunSources::Holds(const std::string& path) const {
  platform::FileIdentity identity;
  // A path where nothing exists yet ends here as false, before any identity lookup.
  return platform::FileExists(path) && platform::IdentityOf(path, identity) && Identities.count(identity) != 0;
}
