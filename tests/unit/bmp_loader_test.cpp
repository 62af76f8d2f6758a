// The BMP image loader on real files: a good file gives its image and no message; every kind of failure gives
// exactly one message box, caption "Error", OK button, with its own text, and no image.

#include "platform/test_hooks.h"
#include "postfx/scene/bmp_image.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

int answerOk(const platform::MessageBoxRecord&) { return IDOK; }

// Each test works in a folder of its own under the system's temporary folder, so that test processes
// running side by side never share a file.
class BmpLoader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.create("vantry_bmp_loader"));
        folder = scratch.path();
        platform::answerMessageBoxes(answerOk);
        platform::clearRecordedMessageBoxes();
    }

    void TearDown() override {
        platform::answerMessageBoxes(nullptr);
        platform::clearRecordedMessageBoxes();
    }

    std::string file(const std::string& name, const Bytes& contents) {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(writeBinaryFile(path.c_str(), contents));
        return path;
    }

    // Loads path, which must fail with exactly one box showing text.
    void expectFailure(const std::string& path, const std::string& text) {
        RgbImage* image = loadBmpImage(path.c_str());
        EXPECT_EQ(image, nullptr);
        if (image != nullptr) {
            std::free(image->pixels);
            std::free(image);
        }
        const std::vector<platform::MessageBoxRecord>& boxes = platform::recordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].type, UINT(MB_OK));
    }

    testing_support::ScratchFolder scratch;
    std::filesystem::path folder;
};

Bytes picture24(int32_t width, int32_t height, Bytes* rgb) {
    rgb->clear();
    for (int32_t i = 0; i < width * height * 3; ++i) rgb->push_back(static_cast<unsigned char>(i * 7 + 1));
    return encodeBmp24(width, height, rgb->data());
}

void patch32(Bytes& file, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

TEST_F(BmpLoader, GoodFileGivesItsImageWithoutMessage) {
    Bytes rgb;
    const std::string path = file("good.bmp", picture24(5, 3, &rgb));
    RgbImage* image = loadBmpImage(path.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 3);
    EXPECT_EQ(Bytes(image->pixels, image->pixels + rgb.size()), rgb);
    std::free(image->pixels);
    std::free(image);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

TEST_F(BmpLoader, MissingFileNamesItsPath) {
    const std::string path = (folder / "no-such-file.bmp").string();
    expectFailure(path, "Failed to open DIB file " + path + ".\n");
}

#ifndef _WIN32  // named pipes in the file system are a POSIX thing
TEST_F(BmpLoader, NamedPipeIsRefusedWithoutWaitingForAWriter) {
    // Opening a pipe for reading would block until something writes to it; the start-up must not hang.
    const std::string path = (folder / "pipe.bmp").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    expectFailure(path, "Failed to open DIB file " + path + ".\n");
}
#endif

TEST_F(BmpLoader, RelativeMissingPathIsShownAsGiven) {
    expectFailure("./data/vantry-missing-image.bmp", "Failed to open DIB file ./data/vantry-missing-image.bmp.\n");
}

TEST_F(BmpLoader, PathIsShownLiterallyNeverAsFormat) {
    const std::string path = (folder / "%s%n%x%%.bmp").string();
    expectFailure(path, "Failed to open DIB file " + path + ".\n");
}

TEST_F(BmpLoader, LongPathIsShownInFull) {
    const std::string path = (folder / (std::string(3000, 'a') + ".bmp")).string();
    expectFailure(path, "Failed to open DIB file " + path + ".\n");
}

TEST_F(BmpLoader, FolderCannotBeRead) {
    expectFailure(folder.string(), "Failed to open DIB file " + folder.string() + ".\n");
}

TEST_F(BmpLoader, FileOverTheSizeLimitIsNotRead) {
    Bytes rgb;
    const std::string path = file("huge.bmp", picture24(2, 2, &rgb));
    std::filesystem::resize_file(path, (std::uintmax_t(256) << 20) + 1);  // sparse: no disk space is used
    expectFailure(path, "Out of memory.");
}

// Judged by its head before anything more is read: two gibibytes of zeros are no BMP file at all.
TEST_F(BmpLoader, HugeFileWithoutBmpHeaderIsAnUnknownFormat) {
    const std::string path = file("zeros.bmp", Bytes(64, 0));
    std::filesystem::resize_file(path, std::uintmax_t(2) << 30);  // sparse
    expectFailure(path, "Unknown DIB file format.");
}

struct FailureCase {
    std::string name;
    Bytes contents;
    std::string text;  // "" stands for the open-failure text with this file's path
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

std::vector<FailureCase> failureCases() {
    Bytes rgb;
    const Bytes good = picture24(4, 2, &rgb);
    Bytes noSignature = good;
    noSignature[0] = 'P';
    Bytes os2v2 = good;
    patch32(os2v2, 14, 64);
    Bytes huge = good;
    patch32(huge, 18, 40000);
    patch32(huge, 22, 40000);
    Bytes jpeg = good;
    patch32(jpeg, 30, 4);
    const Bytes cutPixels(good.begin(), good.end() - 1);
    const Bytes cutHeader(good.begin(), good.begin() + 20);
    const unsigned char indices[] = {0, 1, 2, 3};
    const unsigned char palette[] = {0, 0, 0, 255, 255, 255};
    const Bytes indexPastTable = encodeBmpIndexed(4, 1, 4, indices, palette, 2);
    return {
        {"empty_file", {}, ""},
        {"header_cut", cutHeader, ""},
        {"no_bm_signature", noSignature, "Unknown DIB file format."},
        {"os2_v2_header", os2v2, "Unknown DIB file format."},
        {"huge_dimensions", huge, "Out of memory."},
        {"jpeg_compression", jpeg, "Image file conversion error."},
        {"pixels_cut", cutPixels, "Image file conversion error."},
        {"index_past_table", indexPastTable, "Image file conversion error."},
    };
}

class BmpLoaderFailure : public BmpLoader, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BmpLoaderFailure, ShowsOneBoxWithItsText) {
    const FailureCase& c = GetParam();
    const std::string path = file(c.name + ".bmp", c.contents);
    expectFailure(path, c.text.empty() ? "Failed to open DIB file " + path + ".\n" : c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, BmpLoaderFailure, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
