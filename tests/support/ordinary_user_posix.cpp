// Checks run as an ordinary user, on POSIX systems, where root passes every permission.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/hof_support.h"

namespace hof_testing {

void ExpectAsOrdinaryUser(const std::function<bool()>& check, const char* what) {
  if (::geteuid() != 0) {
    EXPECT_TRUE(check()) << what;
    return;
  }
  // The child must be able to look into the scratch folder as "nobody"; whether it may
  // write there stays as the test set it.
  struct stat folder {};
  ASSERT_EQ(::stat(".", &folder), 0);
  ::chmod(".", (folder.st_mode & 07777) | S_IROTH | S_IXOTH);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t Nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) {
      ::_exit(77);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << what << ": the unprivileged child did not end normally";
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become an ordinary user here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << what << " (checked as an ordinary user)";
}

}  // namespace hof_testing
