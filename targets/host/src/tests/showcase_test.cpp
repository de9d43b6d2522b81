// The showcase on the simulated board, through the real GUI and display services: a scripted
// run is pictured the same way twice; the focused item is inverted on the back display and white
// on the front; the front list's thumb sits where the focused index puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

namespace {

// Ok opens the networks list, Up/Down walk it, Back returns; then the settings are edited and the
// dialog answered.
const char* const kScript =
    "1000:ok:short,1500:up:short,2000:down:short,2500:up:short,3000:up:short,3500:up:short,"
    "4000:up:short,4500:back:short,5000:up:short,5500:ok:short,6000:ok:short,6500:up:short,"
    "7000:up:short,7500:ok:short,8000:up:short,8500:ok:short,9000:up:short,9500:back:short,"
    "10000:up:short,10500:ok:short,11000:up:short,11500:ok:short,12000:up:short,12500:ok:short,"
    "13000:down:short,13500:ok:short,14000:back:short,14500:up:short,15000:ok:short,"
    "15500:up:short,16000:ok:short,16500:up:long";

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint8_t at(uint32_t x, uint32_t y) const {
        return rgb[((size_t)y * width + x) * 3];
    }
    uint8_t row_max(uint32_t y, uint32_t x0, uint32_t x1) const {
        uint8_t best = 0;
        for (uint32_t x = x0; x <= x1; x++) {
            best = std::max(best, at(x, y));
        }
        return best;
    }
};

Picture read_picture(const std::string& path) {
    Picture picture;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "missing " << path;
        return picture;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        ADD_FAILURE() << "bad picture " << path;
        return Picture();
    }
    png_init_io(png, file);
    png_read_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB) << path;
    picture.rgb.resize((size_t)picture.width * picture.height * 3);
    for (uint32_t y = 0; y < picture.height; y++) {
        png_read_row(png, &picture.rgb[(size_t)y * picture.width * 3], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return picture;
}

std::string work_dir(const char* name) {
    const char* root = getenv("VELA_TEST_TMP");
    std::string dir =
        std::string(root ? root : "/tmp") + "/showcase_" + std::to_string(getpid()) + "_" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs the showcase with the script; the pictures at scale 1 land in DIR/frames.
int run_showcase(const std::string& dir, const std::string& script = kScript,
                 uint32_t max_ms = 17500) {
    std::string command = std::string(CORVINA_SIM_PATH) + " --state " + dir + "/state" +
                          " --showcase --max-time " + std::to_string(max_ms) +
                          " --frames-scale 1 --frames " + dir + "/frames --keys " + script + " >" +
                          dir + "/log.txt 2>" + dir + "/err.txt";
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pictures of one panel by device time in microseconds.
std::map<uint64_t, std::string> pictures(const std::string& dir, const std::string& panel) {
    std::map<uint64_t, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/frames")) {
        std::string name = entry.path().filename().string();
        if (name.rfind(panel + "_", 0) != 0) {
            continue;
        }
        double ms = atof(name.c_str() + panel.size() + 1);
        out[(uint64_t)(ms * 1000.0 + 0.5)] = entry.path().string();
    }
    return out;
}

// What the panel showed at `ms`.
Picture shown_at(const std::string& dir, const std::string& panel, uint64_t ms) {
    std::map<uint64_t, std::string> all = pictures(dir, panel);
    auto it = all.upper_bound(ms * 1000);
    EXPECT_NE(it, all.begin());
    return read_picture(std::prev(it)->second);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ShowcaseTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(work_dir("a"));
        status_ = run_showcase(*dir_);
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*dir_);
        delete dir_;
    }
    static std::string* dir_;
    static int status_;
};

std::string* ShowcaseTest::dir_;
int ShowcaseTest::status_;

TEST_F(ShowcaseTest, RunsToTheTimeLimitAndAnswersTheButtons) {
    EXPECT_EQ(status_, 4) << read_file(*dir_ + "/err.txt");
    std::string log = read_file(*dir_ + "/log.txt");
    EXPECT_NE(log.find("[Showcase] Ready"), std::string::npos);
    // The update executor does not run in the showcase's place.
    EXPECT_EQ(log.find("UpdateExecutor"), std::string::npos);
    // Brightness 70 -> 90 in steps of 10, screen off 90 -> 105, the language to the second
    // choice, the sounds switched off, then all reset.
    for (const char* text :
         {"Display 0: Brightness is 80", "Display 1: Brightness is 90",
          "Display 1: Screen off is 105", "Display 1: Language is 1", "Display 1: Sounds is 0",
          "Display 0: settings reset", "Display 1: settings reset"}) {
        EXPECT_NE(log.find(text), std::string::npos) << text;
    }
    // Editing the screen-off time ended with Back, which reports the value once more.
    std::string back_report = "Display 0: Screen off is 105";
    size_t first = log.find(back_report);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(back_report, first + 1), std::string::npos);
}

TEST_F(ShowcaseTest, TheSameScriptGivesTheSamePictures) {
    std::string again = work_dir("b");
    ASSERT_EQ(run_showcase(again), 4);
    for (const char* panel : {"front", "back"}) {
        std::map<uint64_t, std::string> first = pictures(*dir_, panel);
        std::map<uint64_t, std::string> second = pictures(again, panel);
        ASSERT_EQ(first.size(), second.size()) << panel;
        EXPECT_GT(first.size(), 20u) << panel;
        for (auto a = first.begin(), b = second.begin(); a != first.end(); ++a, ++b) {
            ASSERT_EQ(a->first, b->first) << panel;
            EXPECT_EQ(read_file(a->second), read_file(b->second)) << a->second;
        }
    }
    std::filesystem::remove_all(again);
}

// Twelve taps at the same moment all arrive, in order: six Ups and six Downs in the networks
// list end on the first network.
TEST(ShowcaseBurstTest, KeysPressedAtOnceAllArrive) {
    std::string dir = work_dir("burst");
    std::string script = "1000:ok:short";
    for (int i = 0; i < 12; i++) {
        script += std::string(",1500:") + (i < 6 ? "up" : "down") + ":short";
    }
    script += ",2000:ok:short";
    ASSERT_EQ(run_showcase(dir, script, 3000), 4);
    std::string log = read_file(dir + "/log.txt");
    EXPECT_NE(log.find("Display 0: network Home"), std::string::npos) << log;
    EXPECT_NE(log.find("Display 1: network Home"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// Back: the focused item's rounded box is white, the others black (left edge of the boxes, at
// the middle of their first and second rows). Front: the focused item's text is white and the
// rest grey.
TEST_F(ShowcaseTest, FocusedItemInvertedOnTheBackAndWhiteOnTheFront) {
    struct Moment {
        uint64_t ms;
        uint32_t focused;
    };
    for (const Moment& m : {Moment{900, 0}, Moment{5400, 1}}) {
        Picture back = shown_at(*dir_, "back", m.ms);
        ASSERT_EQ(back.width, 160u);
        const uint32_t row_y[] = {10, 28};
        for (uint32_t item = 0; item < 2; item++) {
            if (item == m.focused) {
                EXPECT_GE(back.at(3, row_y[item]), 240) << m.ms << " item " << item;
            } else {
                EXPECT_LE(back.at(3, row_y[item]), 16) << m.ms << " item " << item;
            }
        }
        Picture front = shown_at(*dir_, "front", m.ms);
        ASSERT_EQ(front.width, 72u);
        // The focused item sits in the middle rows; its neighbours peek in above and below.
        uint8_t middle = 0, edges = 0;
        for (uint32_t y = 5; y <= 10; y++) {
            middle = std::max(middle, front.row_max(y, 0, 60));
        }
        for (uint32_t y : {0u, 1u, 14u, 15u}) {
            edges = std::max(edges, front.row_max(y, 0, 60));
        }
        EXPECT_EQ(middle, 255) << m.ms;
        EXPECT_GT(edges, 30) << m.ms; // grey text of the other items
        EXPECT_LT(edges, 160) << m.ms;
    }
}

// The networks list has five items on a 16-row track with a thumb at least 3 rows long.
TEST_F(ShowcaseTest, ThumbOfTheSnappingListFollowsTheFocusedIndex) {
    const int32_t count = 5, track = 16, length = 3;
    const int32_t thumb = std::max(track / count, length);
    struct Moment {
        uint64_t ms;
        int32_t index;
    };
    for (const Moment& m : {Moment{2300, 0}, Moment{3300, 2}, Moment{4300, 4}}) {
        Picture front = shown_at(*dir_, "front", m.ms);
        ASSERT_EQ(front.height, 16u);
        int32_t top = ((count - 1) / 2 + m.index * (track - thumb)) / (count - 1);
        for (int32_t y = 0; y < track; y++) {
            bool in_thumb = y >= top && y < top + thumb;
            if (in_thumb) {
                EXPECT_GE(front.at(71, (uint32_t)y), 250) << m.ms << " row " << y;
            } else {
                EXPECT_LE(front.at(71, (uint32_t)y), 60) << m.ms << " row " << y;
            }
        }
    }
}

} // namespace
