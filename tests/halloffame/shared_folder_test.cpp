// Two games in one folder: the table one game read at its game over may have changed on
// disk before its name is saved. Each game runs in a process of its own, as two windows do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "halloffame/score_file.h"
#include "pc/files.h"
#include "play/game_over.h"
#include "state/game_state.h"
#include "support/hof_screen.h"
#include "support/test_support.h"

namespace {

using namespace hof_testing;

// A one-way signal between two processes: one byte through a pipe.
class Signal {
 public:
  Signal() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Signal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void Give() const {
    const char byte = 1;
    (void)!::write(fds_[1], &byte, 1);
  }
  bool Await() const {
    char byte = 0;
    return ::read(fds_[0], &byte, 1) == 1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Runs `body` in a child process; its result is the child's exit code.
pid_t RunChild(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body() ? 0 : 1);
  return child;
}

int ExitCodeOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

const Texts Anna = {"1234", "ANNA                ", "1990/5/7", "2"};
const Texts Blank7 = Blank("1990/5/7");

Texts Named(const std::string& score, const std::string& name, const std::string& level) {
  std::string padded = name;
  padded.resize(20, ' ');
  return {score, padded, "1990/5/7", level};
}

std::vector<Texts> TableOf(std::vector<Texts> first) {
  first.resize(10, Blank7);
  return first;
}

class SharedFolderTest : public HofScreenTest {
 protected:
  void SetUp() override {
    HofScreenTest::SetUp();
    GameState.commentsOn = false;
    PutScoreFile(Fixture("anna.sco"));
  }

  // One game over with these points, the name typed, in this process.
  void PlayGameOver(std::int16_t points, const std::string& name) {
    GameState.points = points;
    GameState.level = 3;
    host_.Type(EnterKey);  // the game-over box
    host_.Type(name);
    host_.Type(EnterKey);  // the name
    host_.Type(EnterKey);  // the list
    ShowGameOver();
  }
};

// Game A reads the table at its game over; while its player types, game B enters and saves
// its own name. A's save must keep B's entry, and A's entry takes the rank it has in the
// table as it is now, which A's list shows.
TEST_F(SharedFolderTest, AnEntrySavedWhileAnotherPlayerTypesTheNameIsKept) {
  const Signal typing;
  const Signal otherSaved;
  const pid_t gameA = RunChild([&] {
    int waits = 0;
    host_.onWait = [&](ClockMs) {
      // The first wait of the name entry: the game over has read the table.
      if (++waits == 2) {
        typing.Give();
        otherSaved.Await();
      }
    };
    PlayGameOver(500, "AMY");
    // What A's list showed.
    testing_support::WriteFileBytes("../shown_by_a", ScoreFileImage());
    return true;
  });
  ASSERT_TRUE(typing.Await());
  const pid_t gameB = RunChild([&] {
    PlayGameOver(700, "BERT");
    return true;
  });
  EXPECT_EQ(ExitCodeOf(gameB), 0);
  otherSaved.Give();
  EXPECT_EQ(ExitCodeOf(gameA), 0);

  const std::vector<Texts> both =
      TableOf({Anna, Named("700", "BERT", "3"), Named("500", "AMY", "3")});
  LoadHallOfFame();
  ExpectTable(both);
  // A's entry was offered rank 2 at its game over; its list shows it at 3, as saved.
  const std::string shown = testing_support::ReadFileBytes("../shown_by_a");
  EXPECT_EQ(shown, ScoreFileBytes()) << "A's list shows the table as saved";
}

// The lock is held from the read to the rename: a save that starts while another one is
// under way waits for it, then reads its entry.
TEST_F(SharedFolderTest, ASaveWaitsForOneUnderWayAndKeepsItsEntry) {
  static const Signal* inside = nullptr;
  static const Signal* goOn = nullptr;
  const Signal renaming;
  const Signal proceed;
  inside = &renaming;
  goOn = &proceed;
  auto entryOf = [](const Texts& texts) {
    HofEntry entry;
    entry.scoreText.Assign(texts.score);
    entry.nameText.Assign(texts.name);
    entry.dateText.Assign(texts.date);
    entry.levelText.Assign(texts.level);
    return entry;
  };
  const Texts amy = Named("500", "AMY", "3");
  const Texts bert = Named("700", "BERT", "3");
  const pid_t first = RunChild([&] {
    SetReplaceHook([](ReplaceStage stage) {
      if (stage == ReplaceStage::BeforeRename) {
        inside->Give();
        goOn->Await();
      }
      return true;
    });
    std::int16_t rank = 0;
    return SaveHallOfFameEntry(entryOf(amy), rank) && rank == 2;
  });
  ASSERT_TRUE(renaming.Await());
  const pid_t second = RunChild([&] {
    std::int16_t rank = 0;
    return SaveHallOfFameEntry(entryOf(bert), rank) && rank == 2;
  });
  // However long the first save takes, the second one cannot end before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(::waitpid(second, &status, WNOHANG), 0) << "the second save did not wait";
  proceed.Give();
  EXPECT_EQ(ExitCodeOf(first), 0);
  EXPECT_EQ(ExitCodeOf(second), 0);
  LoadHallOfFame();
  ExpectTable(TableOf({Anna, bert, amy}));
}

// Ten better entries saved meanwhile: the result no longer earns a place. The table read
// again is what the list shows, and the file stays as the other game left it.
TEST_F(SharedFolderTest, AnEntryThatNoLongerEarnsAPlaceLeavesTheFileAsItIs) {
  GameState.points = 300;
  GameState.level = 3;
  host_.Type(EnterKey);
  int waits = 0;
  host_.onWait = [&](ClockMs) {
    if (++waits == 2) PutScoreFile(Fixture("full_table.sco"));
  };
  host_.Type("ZED");
  host_.Type(EnterKey);
  host_.Type(EnterKey);
  ShowGameOver();
  EXPECT_EQ(ScoreFileBytes(), Fixture("full_table.sco"));
  EXPECT_EQ(ScoreFileImage(), Fixture("full_table.sco"));
}

}  // namespace
