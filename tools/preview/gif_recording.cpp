// The animated GIF of a preview run. Each frame carries only the box of pixels that
// changed since the last one, with unchanged pixels transparent, and its own colour
// table: the saver's pictures have a few dozen colours, so the tables are exact.
#include "gif_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

namespace {

// A frame's table holds its colours plus one transparent entry.
constexpr int MAX_FRAME_COLORS = 255;

// Packs a pixel as 0xRRGGBB, so red 1, green 2, blue 3 gives 0x010203. write_frame uses this
// single number as its hash key, and gif_color splits it again.
uint32_t color_at(const std::vector<uint8_t>& rgb, size_t pixel)
{
    return static_cast<uint32_t>(rgb[pixel * 3]) << 16 | static_cast<uint32_t>(rgb[pixel * 3 + 1]) << 8
        | rgb[pixel * 3 + 2];
}

GifColorType gif_color(uint32_t color)
{
    return GifColorType{
        static_cast<GifByteType>(color >> 16), static_cast<GifByteType>(color >> 8), static_cast<GifByteType>(color)};
}

// Loop forever: the application extension browsers read for it.
bool put_loop_extension(GifFileType* gif)
{
    // Written as separate characters so that sizeof gives the 11 bytes of the identifier, without
    // a terminating zero.
    static const GifByteType NETSCAPE[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType LOOP_FOREVER[] = {1, 0, 0};
    // Leader, blocks and trailer must be written in this order; the chain stops at the first call
    // that fails.
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
        && EGifPutExtensionBlock(gif, sizeof NETSCAPE, NETSCAPE) == GIF_OK
        && EGifPutExtensionBlock(gif, sizeof LOOP_FOREVER, LOOP_FOREVER) == GIF_OK
        && EGifPutExtensionTrailer(gif) == GIF_OK;
}

} // namespace

// Drops any earlier recording, then prepares a fresh temporary file. Once gif_ and temporary_ are
// set, abandon() is responsible for both; until then every failing path here has to clean up
// itself.
bool GifRecording::open(const std::string& target, int width, int height, std::string* error)
{
    abandon();
    const std::filesystem::path path(target);
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        *error = "it is a directory";
        return false;
    }
    // The temporary file lives in the target's own folder, so the rename in finish stays within
    // one filesystem. A bare file name has no parent path and uses the current folder.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; the finished GIF gets the permissions of any new file.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old value goes back at once. With a mask of
    // 022 the file gets mode 0644.
    umask(mask);
    int gif_error = 0;
    // If fchmod fails, giflib is not called and gif_error stays 0, which is how the message below
    // knows to take its reason from errno.
    GifFileType* gif = fchmod(fd, 0666 & ~mask) == 0 ? EGifOpenFileHandle(fd, &gif_error) : nullptr;
    if (gif == nullptr) {
        *error = gif_error != 0 ? GifErrorString(gif_error) : std::strerror(errno);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    gif_ = gif;
    target_ = target;
    temporary_ = temporary;
    width_ = width;
    height_ = height;
    // Extension blocks belong to the newer GIF version, and the version is written together with
    // the screen description, so it has to be chosen first.
    EGifSetGifVersion(gif_, true);
    // There is no global colour table, since each frame brings its own. A failure here is kept in
    // error_ while open still returns true; add_frame then does nothing and finish reports it.
    if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) != GIF_OK || !put_loop_extension(gif_))
        fail("cannot start the GIF", gif_->Error);
    return true;
}

void GifRecording::add_frame(const std::vector<uint8_t>& rgb, int delay_cs)
{
    // After the first failure later pictures are dropped, so error_ keeps the original reason
    // until finish.
    if (gif_ == nullptr || !error_.empty())
        return;
    // The code below indexes rgb and shown_ by pixel without further checks and relies on this
    // exact size.
    if (rgb.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3) {
        error_ = "a picture is not " + std::to_string(width_) + "x" + std::to_string(height_);
        return;
    }
    if (write_frame(rgb, changed_box(rgb), delay_cs))
        ++frames_;
}

// Finds the smallest box around all pixels that differ from shown_. Differences at (3,5) and (7,6)
// give left 3, top 5, width 5, height 2. The first frame has nothing to compare with and covers
// the whole picture.
GifRecording::Box GifRecording::changed_box(const std::vector<uint8_t>& rgb) const
{
    if (shown_.empty())
        return Box{0, 0, width_, height_};
    // Starting values lie outside the picture on the opposite sides, so the first differing pixel
    // sets all four; right stays -1 if there is none.
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const size_t at = (static_cast<size_t>(y) * width_ + x) * 3;
            if (std::memcmp(&rgb[at], &shown_[at], 3) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    // A frame where nothing changed still takes its place in time: one transparent pixel.
    if (right < 0)
        return Box{0, 0, 1, 1};
    return Box{left, top, right - left + 1, bottom - top + 1};
}

// Collects the changed pixels, gives them a colour table, writes the box line by line and finally
// brings shown_ up to date. On failure it returns false with error_ set and leaves shown_ as it
// was.
bool GifRecording::write_frame(const std::vector<uint8_t>& rgb, const Box& box, int delay_cs)
{
    // The pixels this frame replaces, as offsets into the picture.
    std::vector<size_t> changed;
    for (int y = box.top; y < box.top + box.height; ++y)
        for (int x = box.left; x < box.left + box.width; ++x) {
            const size_t pixel = static_cast<size_t>(y) * width_ + x;
            if (shown_.empty() || std::memcmp(&rgb[pixel * 3], &shown_[pixel * 3], 3) != 0)
                changed.push_back(pixel);
        }

    std::vector<GifByteType> index_of_changed(changed.size());
    std::vector<GifColorType> colors;
    // Maps a packed colour to its table index; emplace leaves an existing entry alone, so a
    // repeated colour gets the index it was first given.
    std::unordered_map<uint32_t, GifByteType> index_of_color;
    // Stops as soon as a 256th colour turns up. The indexes found so far are then incomplete, but
    // the quantizing branch overwrites them all.
    for (size_t i = 0; i < changed.size() && colors.size() <= MAX_FRAME_COLORS; ++i) {
        const uint32_t color = color_at(rgb, changed[i]);
        const auto found = index_of_color.emplace(color, static_cast<GifByteType>(colors.size()));
        if (found.second)
            colors.push_back(gif_color(color));
        index_of_changed[i] = found.first->second;
    }
    if (colors.size() > MAX_FRAME_COLORS) {
        // More colours than a table holds: giflib's median cut picks the nearest few.
        std::vector<GifByteType> red(changed.size()), green(changed.size()), blue(changed.size());
        for (size_t i = 0; i < changed.size(); ++i) {
            red[i] = rgb[changed[i] * 3];
            green[i] = rgb[changed[i] * 3 + 1];
            blue[i] = rgb[changed[i] * 3 + 2];
        }
        int count = MAX_FRAME_COLORS;
        colors.assign(MAX_FRAME_COLORS, GifColorType{});
        // The changed pixels are passed as an image one row high, because their shape does not
        // matter for choosing colours. count goes in as the limit and comes back as the number of
        // colours used.
        if (GifQuantizeBuffer(static_cast<unsigned>(changed.size()), 1, &count, red.data(), green.data(), blue.data(),
                index_of_changed.data(), colors.data())
            != GIF_OK) {
            error_ = "cannot reduce a frame to 255 colours";
            return false;
        }
        colors.resize(static_cast<size_t>(count));
    }

    // The transparent entry comes right after the last real colour, so no picture colour can share
    // its index.
    const int transparent = static_cast<int>(colors.size());
    int table_size = 2;
    // GIF colour tables have a power of two entries. With 30 colours 31 entries are needed and the
    // size becomes 32; with 32 colours it becomes 64; with 255 it is exactly 256.
    while (table_size < transparent + 1)
        table_size *= 2;
    colors.resize(static_cast<size_t>(table_size), GifColorType{});
    ColorMapObject* table = GifMakeMapObject(table_size, colors.data());
    if (table == nullptr) {
        error_ = "out of memory";
        return false;
    }

    GraphicsControlBlock control = {};
    // The previous picture must stay in place, or the transparent pixels would have nothing to
    // show through.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay_cs;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const size_t extension_size = EGifGCBToExtension(&control, extension);
    bool written = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension_size), extension) == GIF_OK
        && EGifPutImageDesc(gif_, box.left, box.top, box.width, box.height, false, table) == GIF_OK;
    // giflib keeps its own copy of the table for the image, so this one is freed whether or not
    // the writes succeeded.
    GifFreeMapObject(table);

    std::vector<GifPixelType> line(static_cast<size_t>(box.width));
    size_t next_changed = 0;
    for (int y = box.top; written && y < box.top + box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            const size_t pixel = static_cast<size_t>(y) * width_ + box.left + x;
            // changed was filled row by row over the same box, so one cursor is enough to match it
            // with the pixels met here.
            const bool replaced = next_changed < changed.size() && changed[next_changed] == pixel;
            line[x] = static_cast<GifPixelType>(replaced ? index_of_changed[next_changed++] : transparent);
        }
        written = EGifPutLine(gif_, line.data(), box.width) == GIF_OK;
    }
    if (!written) {
        fail("cannot write a frame", gif_->Error);
        return false;
    }

    if (shown_.empty())
        shown_.resize(rgb.size());
    // Stores the table's colours rather than those of rgb. After quantizing they can differ, and a
    // pixel that was only approximated then counts as changed in the next frame and gets another
    // chance at its exact colour.
    for (size_t i = 0; i < changed.size(); ++i) {
        const GifColorType& c = colors[index_of_changed[i]];
        shown_[changed[i] * 3] = c.Red;
        shown_[changed[i] * 3 + 1] = c.Green;
        shown_[changed[i] * 3 + 2] = c.Blue;
    }
    return true;
}

// Keeps only the first failure, as later ones tend to follow from it.
void GifRecording::fail(const std::string& what, int gif_error)
{
    if (error_.empty())
        error_ = what + ": " + GifErrorString(gif_error);
}

bool GifRecording::finish(std::string* error)
{
    if (gif_ == nullptr) {
        *error = "it was never opened";
        return false;
    }
    // A GIF without any frame counts as a failure, so it never replaces an existing target.
    if (error_.empty() && frames_ == 0)
        error_ = "no frame was recorded";
    int gif_error = 0;
    // Closing writes the end of the GIF and closes the descriptor, so it must come before the
    // rename. gif_ is cleared right after it, or abandon() would close the same handle again.
    const bool closed = EGifCloseFile(gif_, &gif_error) == GIF_OK;
    gif_ = nullptr;
    if (!closed)
        fail("cannot finish the GIF", gif_error);
    if (error_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        error_ = std::strerror(errno);
    if (!error_.empty()) {
        *error = error_;
        // Clears error_ too, which is why the message is copied out first.
        abandon();
        return false;
    }
    // The file now has its final name; with temporary_ empty, the abandon() in the destructor has
    // nothing to remove.
    temporary_.clear();
    return true;
}

// Can be called in any state and repeatedly: by open, by a failed finish and by the destructor.
// target_ is left alone, so a caller can still name the file after a failure.
void GifRecording::abandon()
{
    if (gif_ != nullptr) {
        int ignored = 0;
        EGifCloseFile(gif_, &ignored);
        gif_ = nullptr;
    }
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
    error_.clear();
    shown_.clear();
    frames_ = 0;
}
