// The page's link to the machine, on the whole program: its controls click where a hand on the
// mouse would, its choice in the menu moves by steps, and what it is told the screen shows
// follows the screens as they come.
#include "host/web/page_link.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "data/pictures.h"
#include "data/program_state.h"
#include "data/tunes.h"
#include "frame/startup.h"
#include "host/sim/sim.h"
#include "host/web/page_controls.h"
#include "host/web/screen_watch.h"
#include "screens/keyboard.h"
#include "screens/picture_store.h"
#include "screens/tune_menu.h"
#include "sound/tune_list.h"
#include "tests/session.h"
#include "tests/temp_dir.h"
#include "tests/test_host.h"

namespace cgapiano::web {
namespace {

// The program on the test host, its input going in through a PageLink as in the browser.
class LinkedHost : public cgapiano::testing::TestHost {
 public:
  void service() override {
    TestHost::service();
    link.deliver();
  }
  void idle(pc::Nanos until) override {
    TestHost::idle(until);
    link.deliver();
  }
  void mouse_polled() override { link.mouse_polled(); }

  PageLink link;
};

// At `at` seconds: what the link is told of the monitor then, and then `act`.
struct Step {
  double at;
  std::function<void(PageLink&)> act;
};

struct Played {
  std::vector<ScreenNow> seen;  // one for each step, before it acts
  std::vector<sim::SpeakerChange> speaker;
};

Played run_steps(const std::vector<Step>& steps, double seconds) {
  LinkedHost host;
  Played out;
  std::size_t next = 0;
  pc::Frame frame;
  host.on_service = [&](cgapiano::testing::TestHost& h) {
    while (next < steps.size() && steps[next].at * 1e9 <= static_cast<double>(h.clock)) {
      pc::compose_frame(frame);
      host.link.look(frame);
      out.seen.push_back(host.link.screen());
      if (steps[next].act) steps[next].act(host.link);
      ++next;
    }
    if (static_cast<double>(h.clock) >= seconds * 1e9) pc::request_stop();
  };
  pc::run(host, {}, piano_main);
  out.speaker = host.speaker_log;
  return out;
}

std::vector<std::uint32_t> divisors(const std::vector<sim::SpeakerChange>& log, double from,
                                    double to) {
  std::vector<std::uint32_t> out;
  for (const sim::SpeakerChange& c : log)
    if (c.divisor != 0 && c.at >= from * 1e9 && c.at < to * 1e9) out.push_back(c.divisor);
  return out;
}

auto click(Place place, int cell = 0) {
  return [place, cell](PageLink& link) { EXPECT_TRUE(link.click(static_cast<int>(place) + cell)); };
}

std::string text(const ShownName& name) {
  return {name.data()};
}

std::array<std::string, MENU_CELLS> texts(const ScreenNow& now) {
  std::array<std::string, MENU_CELLS> names;
  for (int i = 0; i < MENU_CELLS; ++i) names[i] = text(now.names[i]);
  return names;
}

// The names of a page of the menu over the nine built-in tunes, from entry `first` on.
std::array<std::string, MENU_CELLS> built_in_page(int first) {
  std::array<std::string, MENU_CELLS> names;
  for (int i = 0; i < MENU_CELLS; ++i) names[i] = BuiltInTuneNames[(first + i) % BUILT_IN_NAMES];
  return names;
}

Point middle_of(int place) {
  Point p;
  EXPECT_TRUE(place_point(place, p));
  return p;
}

TEST(PageControls, EachPlaceIsWhereThePianoTakesThatClick) {
  const Point tunes = middle_of(static_cast<int>(Place::Tunes));
  EXPECT_EQ(hit_test_keyboard(tunes.x, tunes.y), HIT_TUNES);
  const Point quit = middle_of(static_cast<int>(Place::Quit));
  EXPECT_EQ(hit_test_keyboard(quit.x, quit.y), HIT_EXIT);
  // A click that stops a tune must do nothing more if the tune has ended meanwhile.
  const Point aside = middle_of(static_cast<int>(Place::Aside));
  EXPECT_EQ(hit_test_keyboard(aside.x, aside.y), REST_FREQUENCY);
  const Point more = middle_of(static_cast<int>(Place::More));
  EXPECT_EQ(hit_test_menu(more.x, more.y), MENU_MORE);
  const Point less = middle_of(static_cast<int>(Place::Less));
  EXPECT_EQ(hit_test_menu(less.x, less.y), MENU_LESS);
  for (int cell = 0; cell < MENU_CELLS; ++cell) {
    SCOPED_TRACE(cell);
    const Point p = middle_of(static_cast<int>(Place::Cell0) + cell);
    EXPECT_EQ(hit_test_menu(p.x, p.y), cell);
  }
  Point none;
  for (const int place : {static_cast<int>(Place::Here), -1, 6, 99, 120, 1000}) {
    SCOPED_TRACE(place);
    EXPECT_FALSE(place_point(place, none));
  }
}

TEST(PageControls, MenuStepsGoAlongTheCellsAndTheButtonsUnderThem) {
  struct Case {
    const char* name;
    int from;  // an area, started from its middle
    int dx, dy;
    int to;
  };
  const Case cases[] = {
      {"right along a row", 0, 1, 0, 1},
      {"left at the row's start stays", 4, -1, 0, 4},
      {"right at the row's end stays", 7, 1, 0, 7},
      {"up at the top stays", 2, 0, -1, 2},
      {"down a column", 1, 0, 1, 5},
      {"up a column", 13, 0, -1, 9},
      {"down from the last row's left half", 17, 0, 1, MENU_MORE},
      {"down from the last row's right half", 18, 0, 1, MENU_LESS},
      {"right from More", MENU_MORE, 1, 0, MENU_LESS},
      {"left from Less", MENU_LESS, -1, 0, MENU_MORE},
      {"left from More stays", MENU_MORE, -1, 0, MENU_MORE},
      {"right from Less stays", MENU_LESS, 1, 0, MENU_LESS},
      {"down from More stays", MENU_MORE, 0, 1, MENU_MORE},
      {"up from More", MENU_MORE, 0, -1, 16},
      {"up from Less", MENU_LESS, 0, -1, 18},
  };
  auto start = [](int area) {
    return middle_of(area == MENU_MORE   ? static_cast<int>(Place::More)
                     : area == MENU_LESS ? static_cast<int>(Place::Less)
                                         : static_cast<int>(Place::Cell0) + area);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point to = menu_step(start(c.from), c.dx, c.dy);
    EXPECT_EQ(hit_test_menu(to.x, to.y), c.to);
  }
  // Down to the buttons and back up keeps the column.
  for (int cell = 16; cell < MENU_CELLS; ++cell) {
    SCOPED_TRACE(cell);
    const Point down = menu_step(start(cell), 0, 1);
    const Point up = menu_step(down, 0, -1);
    EXPECT_EQ(hit_test_menu(up.x, up.y), cell);
  }
}

// A session with no mouse at all: the page's controls stop the start-up tune, open the menu,
// turn its page, choose the first cell by steps and click it, stop the tune and quit.
TEST(PageLink, ControlsPlayTheWholePianoAndEachScreenIsTold) {
  const auto step = [](int dx, int dy, int want) {
    return [=](PageLink& link) { EXPECT_EQ(link.menu_step(dx, dy), want); };
  };
  const std::vector<Step> steps = {
      {1.0, click(Place::Aside)},
      {2.0, [](PageLink& link) { EXPECT_EQ(link.menu_step(0, -1), -1) << "not on the menu"; }},
      {2.1, click(Place::Tunes)},
      {3.0, click(Place::More)},
      {4.0, step(0, -1, 16)},
      // Steps given before the last one has gone in go on from where it leads.
      {4.5,
       [&](PageLink& link) {
         EXPECT_EQ(link.menu_step(0, -1), 12);
         EXPECT_EQ(link.menu_step(0, -1), 8);
         EXPECT_EQ(link.menu_step(0, -1), 4);
         EXPECT_EQ(link.menu_step(0, -1), 0);
       }},
      {5.0, click(Place::Here)},
      {6.0, click(Place::Aside)},
      {8.0, click(Place::Quit)},
      {9.0, nullptr},
  };
  const Played run = run_steps(steps, 10);
  ASSERT_EQ(run.seen.size(), steps.size());
  EXPECT_EQ(run.seen[0].screen, Screen::Title);
  EXPECT_EQ(run.seen[1].screen, Screen::Piano);
  EXPECT_EQ(run.seen[1].page, 0);
  const ScreenNow& first = run.seen[3];
  EXPECT_EQ(first.screen, Screen::Menu);
  EXPECT_EQ(first.page, 1);
  EXPECT_EQ(texts(first), built_in_page(0));
  EXPECT_EQ(first.area, MENU_MORE) << "the pointer rests where the menu was opened";
  const ScreenNow& second = run.seen[4];
  EXPECT_EQ(second.page, 2);
  EXPECT_EQ(texts(second), built_in_page(MENU_CELLS));
  EXPECT_EQ(run.seen[5].area, 16);
  EXPECT_EQ(run.seen[6].area, 0);
  const ScreenNow& playing = run.seen[7];
  EXPECT_EQ(playing.screen, Screen::Tune);
  EXPECT_EQ(text(playing.tune), text(second.names[0]));
  EXPECT_EQ(text(playing.names[0]), "") << "the menu's names are told on the menu only";
  EXPECT_EQ(run.seen[8].screen, Screen::Piano);
  EXPECT_EQ(text(run.seen[8].tune), "");
  EXPECT_EQ(run.seen[9].screen, Screen::Farewell);

  // The same clicks by a hand on the mouse sound the same notes. A hand holds the button over a
  // tune's note to stop it, and the tune it chose or the closing tune start once it lets go.
  std::string script = "at 1 move 160 160\nat 1 down\nat 1.9 up\n";
  for (const auto& [t, x, y] :
       std::vector<std::tuple<double, int, int>>{{2.1, 79, 170}, {3.0, 79, 159}, {5.0, 39, 11}})
    script += cgapiano::testing::click_at(t, x, y);
  script += "at 6 move 160 160\nat 6 down\nat 6.9 up\n" + cgapiano::testing::click_at(8, 295, 187);
  cgapiano::testing::Session hand(script);
  hand.run(10);
  EXPECT_EQ(divisors(run.speaker, 0, 2), hand.notes(0, 2)) << "the start-up tune cut at one note";
  for (const double from : {5.0, 8.0}) {
    SCOPED_TRACE(from);
    auto played = divisors(run.speaker, from, from + 1), by_hand = hand.notes(from, from + 1);
    const std::size_t n = std::min(played.size(), by_hand.size());
    EXPECT_GE(n, 4u);
    EXPECT_EQ(std::vector(played.begin(), played.begin() + n),
              std::vector(by_hand.begin(), by_hand.begin() + n));
  }
  EXPECT_EQ(divisors(run.speaker, 7, 8), std::vector<std::uint32_t>{}) << "the tune stopped";
  EXPECT_EQ(hand.notes(7, 8), std::vector<std::uint32_t>{});
}

TEST(PageLink, ATuneFileIsShownAndToldWithoutItsExtension) {
  cgapiano::testing::TempDir dir;
  dir.write("WALTZ.SND", cgapiano::testing::snd_note(440, 18));
  const std::vector<Step> steps = {
      {1.0, click(Place::Aside)},
      {2.0, click(Place::Tunes)},
      {3.0, click(Place::Cell0, 9)},
      {3.5, nullptr},
      {5.0, nullptr},
  };
  const Played run = run_steps(steps, 6);
  ASSERT_EQ(run.seen.size(), steps.size());
  EXPECT_EQ(text(run.seen[2].names[8]), BuiltInTuneNames[8]);
  EXPECT_EQ(text(run.seen[2].names[9]), "WALTZ");
  EXPECT_EQ(text(run.seen[2].names[10]), BuiltInTuneNames[0]);
  EXPECT_EQ(run.seen[3].screen, Screen::Tune);
  EXPECT_EQ(text(run.seen[3].tune), "WALTZ");
  EXPECT_EQ(run.seen[4].screen, Screen::Piano) << "the tune of one second has ended";
  EXPECT_EQ(divisors(run.speaker, 3, 5),
            std::vector<std::uint32_t>{cgapiano::testing::divisor_of(440)});
}

// Pictures as the monitor shows them, built from the program's own.
class Monitor : public ::testing::Test {
 protected:
  static pc::Frame shown(const std::uint8_t* coded, PictureIndex which) {
    std::vector<std::uint8_t> buffer(PICTURE_BUFFER_BYTES);
    decode_rle(coded, buffer.data(), static_cast<std::int16_t>(picture_length(which)),
               buffer.size());
    pc::Frame f;
    f.mode = 5;
    f.width = 320;
    f.height = 200;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        f.grey[y * 320 + x] = static_cast<std::uint8_t>(
            ((buffer[static_cast<std::size_t>(y * 80 + x / 4)] >> (6 - 2 * (x % 4))) & 3) * 85);
    return f;
  }
  static void blot(pc::Frame& f, int x, int y, int w, int h) {
    for (int r = y; r < y + h; ++r)
      for (int c = x; c < x + w; ++c) f.grey[r * 320 + c] = f.grey[r * 320 + c] == 0 ? 255 : 0;
  }
  const pc::PointerState shown_pointer{140, 160, true};  // at (70, 160)
  const pc::PointerState hidden_pointer{140, 160, false};
};

TEST_F(Monitor, EachPictureIsKnownWithWhatMayLieOverIt) {
  ScreenWatch watch;
  pc::Frame title = shown(TitlePicture, PictureIndex::Title);
  watch.look(title, hidden_pointer);
  EXPECT_EQ(watch.now().screen, Screen::Title);
  pc::Frame keys = shown(KeyboardPicture, PictureIndex::Keyboard);
  blot(keys, 100, 100, 8, 16);   // the pointer
  blot(keys, 153, 119, 12, 20);  // a finger on a key
  watch.look(keys, shown_pointer);
  EXPECT_EQ(watch.now().screen, Screen::Piano);
  pc::Frame menu = shown(MenuPicture, PictureIndex::Menu);
  // Every cell's inside written over, one inverted, the pointer on the buttons.
  for (int i = 0; i < MENU_CELLS; ++i)
    blot(menu, MenuSlotTable[i].x1 + 1, MenuSlotTable[i].y1 + 1, i == 5 ? 78 : 40, i == 5 ? 22 : 8);
  blot(menu, 70, 150, 8, 16);
  watch.look(menu, shown_pointer);
  EXPECT_EQ(watch.now().screen, Screen::Menu);
  EXPECT_EQ(watch.now().page, 1);
  EXPECT_EQ(watch.now().area, MENU_MORE);
  // With the pointer hidden but no tune chosen, the keyboard is the piano being redrawn.
  watch.look(keys, hidden_pointer);
  EXPECT_EQ(watch.now().screen, Screen::Piano);
}

TEST_F(Monitor, APictureBeingDrawnOrDrawnOverLeavesTheScreenAsItWas) {
  ScreenWatch watch;
  pc::Frame black;
  black.mode = 5;
  black.width = 320;
  black.height = 200;
  // The mode set clears the screen before the title: the menu's black cells must not pass for it.
  watch.look(black, hidden_pointer);
  EXPECT_EQ(watch.now().screen, Screen::Starting);
  pc::Frame keys = shown(KeyboardPicture, PictureIndex::Keyboard);
  watch.look(keys, shown_pointer);
  ASSERT_EQ(watch.now().screen, Screen::Piano);
  pc::Frame half = shown(MenuPicture, PictureIndex::Menu);
  std::copy(keys.grey.begin(), keys.grey.begin() + 320 * 100, half.grey.begin());
  watch.look(half, shown_pointer);
  EXPECT_EQ(watch.now().screen, Screen::Piano);
  blot(keys, 0, 0, 20, 21);  // more than a pointer and a finger
  watch.look(keys, shown_pointer);
  EXPECT_EQ(watch.now().screen, Screen::Piano);
  pc::Frame menu = shown(MenuPicture, PictureIndex::Menu);
  blot(menu, 0, 23, 320, 2);  // the grid lines
  watch.look(menu, shown_pointer);
  EXPECT_EQ(watch.now().screen, Screen::Piano);
  pc::Frame text;
  watch.look(text, hidden_pointer);
  EXPECT_EQ(watch.now().screen, Screen::Text);
}

TEST(ShownName, AnEntryIsNamedAsTheMenuShowsIt) {
  struct Case {
    int index;
    const char* entry;
    const char* shown;
  };
  const Case cases[] = {
      {3, "MEXICO", "MEXICO"},   {4, "A.B", "A.B"}, {9, "WALTZ.SND", "WALTZ"},
      {10, "A.B.SND", "A"},      {11, ".SND", ""},  {12, "\x01X\xffY.SND", "?X?Y"},
      {199, "LAST.SND", "LAST"},
  };
  for (const Case& c : cases) std::strncpy(TuneNameTable[c.index], c.entry, TUNE_NAME_BYTES - 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(text(shown_name(c.index)), c.shown);
  }
  EXPECT_EQ(text(shown_name(-1)), "");
  EXPECT_EQ(text(shown_name(TUNE_NAME_ENTRIES)), "");
  // An entry without its end shows as far as the menu takes it, and nothing of the next.
  std::memset(TuneNameTable[5], 'Q', TUNE_NAME_BYTES);
  std::memset(TuneNameTable[6], 'R', TUNE_NAME_BYTES);
  EXPECT_EQ(text(shown_name(5)), std::string(TUNE_NAME_BYTES - 1, 'Q'));
  program_state = ProgramState{};
}

// The numbers the page gives the screens and the places: piano.js must name each as the host does.
std::map<std::string, int> page_table(const std::string& js, const std::string& name) {
  std::map<std::string, int> table;
  std::smatch body;
  if (!std::regex_search(js, body, std::regex("const " + name + R"( = \{([^}]*)\})"))) return table;
  const std::string entries = body[1];
  const std::regex entry(R"((\w+): (\d+))");
  for (std::sregex_iterator it(entries.begin(), entries.end(), entry), end; it != end; ++it)
    table[(*it)[1]] = std::stoi((*it)[2]);
  return table;
}

std::map<std::string, int> page_constants(const std::string& js) {
  std::map<std::string, int> constants;
  const std::regex constant(R"(\b(MENU_[A-Z]+) = (\d+))");
  for (std::sregex_iterator it(js.begin(), js.end(), constant), end; it != end; ++it)
    constants[(*it)[1]] = std::stoi((*it)[2]);
  return constants;
}

TEST(PageTables, ThePageNumbersScreensPlacesAndTheMenuAsTheHostDoes) {
  std::ifstream in(std::string(CGAPIANO_SOURCE_DIR) + "/host/web/page/piano.js");
  std::stringstream text;
  text << in.rdbuf();
  const std::string js = text.str();
  const std::map<std::string, int> screens = {{"STARTING", static_cast<int>(Screen::Starting)},
                                              {"TITLE", static_cast<int>(Screen::Title)},
                                              {"PIANO", static_cast<int>(Screen::Piano)},
                                              {"MENU", static_cast<int>(Screen::Menu)},
                                              {"TUNE", static_cast<int>(Screen::Tune)},
                                              {"FAREWELL", static_cast<int>(Screen::Farewell)},
                                              {"TEXT", static_cast<int>(Screen::Text)}};
  std::map<std::string, int> page = page_table(js, "SCREEN");
  // The end is the page's own, on no number the host uses.
  ASSERT_EQ(page.count("ENDED"), 1u);
  for (const auto& [name, value] : screens) EXPECT_NE(page["ENDED"], value) << name;
  page.erase("ENDED");
  EXPECT_EQ(page, screens);
  const std::map<std::string, int> places = {
      {"TUNES", static_cast<int>(Place::Tunes)}, {"QUIT", static_cast<int>(Place::Quit)},
      {"ASIDE", static_cast<int>(Place::Aside)}, {"MORE", static_cast<int>(Place::More)},
      {"LESS", static_cast<int>(Place::Less)},   {"HERE", static_cast<int>(Place::Here)},
      {"CELL0", static_cast<int>(Place::Cell0)}};
  EXPECT_EQ(page_table(js, "PLACE"), places);
  const std::map<std::string, int> menu = {
      {"MENU_CELLS", MENU_CELLS}, {"MENU_MORE", MENU_MORE}, {"MENU_LESS", MENU_LESS}};
  EXPECT_EQ(page_constants(js), menu);
}

}  // namespace
}  // namespace cgapiano::web
