/*
 * Carries out one moderation command on the store and turns its result into an exit code and a
 * message, on stdout when done and on stderr otherwise.
 */
#include "host/server/moderation.h"

#include <cstdio>
#include <string>

int Moderate(Storage& storage, const ServerOptions& options, std::time_t now) {
  // Every mode other than RemoveSession is handled as a name release.
  const bool remove = options.mode == ServerOptions::Mode::RemoveSession;
  // Built before the change because the PostgreSQL store commits both in one transaction; when
  // nothing matches, no audit row is kept.
  const AuditEntry audit{static_cast<std::int64_t>(now), remove ? "remove-session" : "release-name",
                         options.moderated};
  try {
    if (remove) {
      if (!storage.RemoveSession(options.moderated, audit)) {
        std::fprintf(stderr, "coilrush-server: there is no session %s\n",
                     options.moderated.c_str());
        return 1;
      }
      std::printf("coilrush-server: the session %s is removed from every board (audited)\n",
                  options.moderated.c_str());
      return 0;
    }
    // In PostgreSQL this deletes only the name's hold; sessions stored under it stay.
    if (!storage.ReleaseName(options.moderated, audit)) {
      std::fprintf(stderr, "coilrush-server: no player's key holds the name \"%s\"\n",
                   options.moderated.c_str());
      return 1;
    }
    std::printf(
        "coilrush-server: the name \"%s\" is free: the next signed session under it takes it "
        "(audited)\n",
        options.moderated.c_str());
    return 0;
  } catch (const StorageError& failure) {
    std::fprintf(stderr, "coilrush-server: %s\n", failure.what());
    return 1;
  }
}
