// make_icon: turns the text pixel art in resources/icon/ into resources/pellarune.ico.
// A host tool with no dependencies; its output is committed and checked byte for byte, so it
// writes nothing that varies between runs. Bad input stops it with the file and line.
//
//   make_icon OUT.ico IMAGE.txt...   (one image per input, in the order given)
//
// An image file: '#' lines and blank lines are comments; then
//   size W H           pixels, 1 to 256 each
//   bits N             1, 4 or 8 (palettised; the palette is padded to 2^N with black)
//   colour C R G B     legend: character C is this colour; the first colour is palette index 0
//   pixels             followed by exactly H lines of W characters, top row first

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    uint8_t r, g, b;
};

struct Image {
    int width = 0;
    int height = 0;
    int bits = 0;             // 1, 4 or 8: palettised
    std::string legend_chars; // palette index i is drawn as legend_chars[i]
    std::vector<Rgb> palette;
    std::vector<uint8_t> index; // width * height palette indices, top row first
};

// Bad input ends the run: a half-written icon must never reach the build.
[[noreturn]] void fail(const std::string& where, const std::string& what)
{
    std::cerr << where << ": error: " << what << "\n";
    std::exit(1);
}

std::string at(const std::string& path, int line)
{
    return path + ":" + std::to_string(line);
}

// Reads one decimal number in [lo, hi] from the stream, or fails at `where`.
int read_number(std::istringstream& in, int lo, int hi, const std::string& where, const char* what)
{
    std::string word;
    if (!(in >> word))
        fail(where, std::string("missing ") + what);
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(word, &used, 10);
    } catch (...) {
        used = 0;
    }
    if (used != word.size() || value < lo || value > hi)
        fail(where,
            std::string("bad ") + what + " '" + word + "' (want " + std::to_string(lo) + " to " + std::to_string(hi)
                + ")");
    return static_cast<int>(value);
}

void expect_end(std::istringstream& in, const std::string& where)
{
    std::string extra;
    if (in >> extra)
        fail(where, "unexpected '" + extra + "'");
}

Image read_image(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        fail(path, "cannot open");

    Image image;
    bool in_pixels = false;
    int rows_read = 0;
    int line_no = 0;
    std::string line;
    while (std::getline(file, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') // a checkout with CRLF line ends
            line.pop_back();
        const std::string where = at(path, line_no);

        if (in_pixels && rows_read < image.height) {
            // Inside the pixel block every line is a row: '#' and blanks are pixels too.
            if (static_cast<int>(line.size()) != image.width)
                fail(where, "row has " + std::to_string(line.size()) + " pixels, want " + std::to_string(image.width));
            for (char c : line) {
                const std::size_t i = image.legend_chars.find(c);
                if (i == std::string::npos)
                    fail(where, std::string("pixel '") + c + "' is not in the legend");
                image.index.push_back(static_cast<uint8_t>(i));
            }
            ++rows_read;
            continue;
        }

        if (line.empty() || line[0] == '#')
            continue;
        if (in_pixels)
            fail(where, "text after the last pixel row");

        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "size") {
            image.width = read_number(in, 1, 256, where, "width");
            image.height = read_number(in, 1, 256, where, "height");
            expect_end(in, where);
        } else if (key == "bits") {
            image.bits = read_number(in, 1, 8, where, "bit count");
            if (image.bits != 1 && image.bits != 4 && image.bits != 8)
                fail(where, "bits must be 1, 4 or 8");
            expect_end(in, where);
        } else if (key == "colour") {
            // "colour C R G B": C is one character; the first colour is index 0.
            std::string c;
            if (!(in >> c) || c.size() != 1)
                fail(where, "colour needs one character, then R G B");
            if (image.legend_chars.find(c[0]) != std::string::npos)
                fail(where, "colour '" + c + "' given twice");
            Rgb rgb;
            rgb.r = static_cast<uint8_t>(read_number(in, 0, 255, where, "red"));
            rgb.g = static_cast<uint8_t>(read_number(in, 0, 255, where, "green"));
            rgb.b = static_cast<uint8_t>(read_number(in, 0, 255, where, "blue"));
            expect_end(in, where);
            image.legend_chars += c[0];
            image.palette.push_back(rgb);
        } else if (key == "pixels") {
            expect_end(in, where);
            if (image.width == 0 || image.bits == 0 || image.palette.empty())
                fail(where, "size, bits and at least one colour must come before pixels");
            if (image.palette.size() > (1u << image.bits))
                fail(where,
                    std::to_string(image.palette.size()) + " colours do not fit in " + std::to_string(image.bits)
                        + " bits");
            in_pixels = true;
        } else {
            fail(where, "unknown line '" + key + "'");
        }
    }
    if (!in_pixels)
        fail(path, "no pixels block");
    if (rows_read != image.height)
        fail(path, "has " + std::to_string(rows_read) + " pixel rows, want " + std::to_string(image.height));
    return image;
}

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// DIB rows are padded to a multiple of four bytes.
uint32_t row_bytes(int width, int bits)
{
    return ((static_cast<uint32_t>(width * bits) + 31) / 32) * 4;
}

// One icon image as the resource holds it: BITMAPINFOHEADER, palette, colour
// rows bottom-up, then the AND mask (all 0: every pixel opaque).
std::vector<uint8_t> encode_dib(const Image& image)
{
    const uint32_t colour_row = row_bytes(image.width, image.bits);
    const uint32_t mask_row = row_bytes(image.width, 1);
    const uint32_t pixel_bytes = (colour_row + mask_row) * static_cast<uint32_t>(image.height);

    std::vector<uint8_t> out;
    put32(out, 40);                                      // biSize
    put32(out, static_cast<uint32_t>(image.width));      // biWidth
    put32(out, static_cast<uint32_t>(image.height * 2)); // biHeight: colour rows + mask rows
    put16(out, 1);                                       // biPlanes
    put16(out, static_cast<uint32_t>(image.bits));       // biBitCount
    put32(out, 0);                                       // biCompression: BI_RGB
    put32(out, pixel_bytes);                             // biSizeImage
    put32(out, 0);                                       // biXPelsPerMeter
    put32(out, 0);                                       // biYPelsPerMeter
    put32(out, 0);                                       // biClrUsed: the full 2^bits palette
    put32(out, 0);                                       // biClrImportant

    for (uint32_t i = 0; i < (1u << image.bits); ++i) {
        const Rgb c = i < image.palette.size() ? image.palette[i] : Rgb{0, 0, 0};
        out.push_back(c.b); // RGBQUAD order
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }

    const int per_byte = 8 / image.bits;
    for (int y = image.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(colour_row, 0);
        for (int x = 0; x < image.width; ++x) {
            const uint8_t v = image.index[static_cast<std::size_t>(y * image.width + x)];
            const int shift = 8 - image.bits * (x % per_byte + 1); // leftmost pixel in the high bits
            row[static_cast<std::size_t>(x / per_byte)] |= static_cast<uint8_t>(v << shift);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    out.insert(out.end(), static_cast<std::size_t>(mask_row) * static_cast<std::size_t>(image.height), 0);
    return out;
}

std::vector<uint8_t> encode_ico(const std::vector<Image>& images)
{
    std::vector<std::vector<uint8_t>> dibs;
    for (const Image& image : images)
        dibs.push_back(encode_dib(image));

    std::vector<uint8_t> out;
    put16(out, 0); // idReserved
    put16(out, 1); // idType: icon
    put16(out, static_cast<uint32_t>(images.size()));

    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Image& image = images[i];
        out.push_back(static_cast<uint8_t>(image.width & 0xFF)); // 256 is stored as 0
        out.push_back(static_cast<uint8_t>(image.height & 0xFF));
        out.push_back(image.bits >= 8 ? 0 : static_cast<uint8_t>(1u << image.bits)); // bColorCount
        out.push_back(0);                                                            // bReserved
        put16(out, 1);                                                               // wPlanes
        put16(out, static_cast<uint32_t>(image.bits));
        put32(out, static_cast<uint32_t>(dibs[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(dibs[i].size());
    }
    for (const std::vector<uint8_t>& dib : dibs)
        out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: make_icon OUT.ico IMAGE.txt...\n";
        return 2;
    }
    std::vector<Image> images;
    for (int i = 2; i < argc; ++i)
        images.push_back(read_image(argv[i]));

    const std::vector<uint8_t> bytes = encode_ico(images);
    const std::string out_path = argv[1];
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::remove(out_path.c_str());
        fail(out_path, "cannot write");
    }
    return 0;
}
