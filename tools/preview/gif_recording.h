// An animated GIF written picture by picture while the saver runs. It grows in a hidden
// temporary file next to its target and takes the target's name only when finished, so a
// failed or abandoned recording leaves nothing behind. main.cpp decides what to record.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

class GifRecording {
public:
    GifRecording() = default;
    GifRecording(const GifRecording&) = delete;
    GifRecording& operator=(const GifRecording&) = delete;
    ~GifRecording() { abandon(); }

    // Makes the temporary file for a width x height animation that loops forever; false,
    // with the reason in *error, when the target cannot be written.
    bool open(const std::string& target, int width, int height, std::string* error);
    // Adds a picture (width*height*3 RGB bytes, top row first) shown for delay_cs
    // centiseconds. A failure is kept and reported by finish.
    void add_frame(const std::vector<uint8_t>& rgb, int delay_cs);
    // Closes the file and gives it the target's name; on any failure so far, removes it.
    bool finish(std::string* error);
    // Closes and removes the temporary file, if there is one.
    void abandon();

    const std::string& target() const { return target_; }
    const std::string& temporary() const { return temporary_; }

private:
    struct Box {
        int left, top, width, height;
    };
    Box changed_box(const std::vector<uint8_t>& rgb) const;
    bool write_frame(const std::vector<uint8_t>& rgb, const Box& box, int delay_cs);
    void fail(const std::string& what, int gif_error);

    GifFileType* gif_ = nullptr;
    std::string target_, temporary_, error_;
    int width_ = 0, height_ = 0;
    int frames_ = 0;
    // What a viewer shows once the frames so far are drawn: each frame replaces only the
    // pixels that changed, the rest of its box is transparent.
    std::vector<uint8_t> shown_;
};
