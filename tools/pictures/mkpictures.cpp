// mkpictures OUT.cpp [--pgm DIR]: draws the four screens, packs them as video memory rows, codes
// them and writes the C++ tables. With --pgm it also leaves a PGM of each screen in DIR.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/pictures/drawings.h"
#include "tools/pictures/rle.h"

namespace cgapiano::pictures {
namespace {

constexpr std::size_t SCREEN_BYTES = ROWS * ROW_BYTES;

// Mode 5 keeps four pixels a byte and mode 6 eight, leftmost in the high bits either way.
std::vector<std::uint8_t> pack(const Canvas& c) {
  const int bits = c.width() == MODE6_WIDTH ? 1 : 2;
  const int per_byte = 8 / bits;
  std::vector<std::uint8_t> out(SCREEN_BYTES);
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      const int shade = bits == 1 ? (c.at(x, y) >= LIGHT ? 1 : 0) : c.at(x, y);
      const int shift = 8 - bits * (x % per_byte + 1);
      out[y * ROW_BYTES + x / per_byte] |= static_cast<std::uint8_t>(shade << shift);
    }
  }
  return out;
}

bool write_pgm(const Canvas& c, const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  f << "P5\n" << c.width() << ' ' << c.height() << "\n255\n";
  for (std::uint8_t shade : c.pixels()) {
    const int level = c.width() == MODE6_WIDTH ? (shade >= LIGHT ? 255 : 0) : shade * 85;
    f.put(static_cast<char>(level));
  }
  return static_cast<bool>(f);
}

void write_table(std::ostream& out, const char* name, const std::vector<std::uint8_t>& code) {
  out << "const std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < code.size(); ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X,", code[i]);
    out << (i % 16 == 0 ? "\n    " : " ") << hex;
  }
  out << "\n};\n\n";
}

int run(int argc, char** argv) {
  std::string out_path, pgm_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pgm" && i + 1 < argc) {
      pgm_dir = argv[++i];
    } else if (out_path.empty() && arg[0] != '-') {
      out_path = arg;
    } else {
      out_path.clear();
      break;
    }
  }
  if (out_path.empty()) {
    std::cerr << "usage: mkpictures OUT.cpp [--pgm DIR]\n";
    return 2;
  }

  struct Screen {
    const char* name;
    const char* file;
    std::unique_ptr<Canvas> (*draw)();
  };
  const Screen screens[] = {{"TitlePicture", "title", draw_title},
                            {"KeyboardPicture", "keyboard", draw_keyboard},
                            {"MenuPicture", "menu", draw_menu},
                            {"ExitPicture", "exit", draw_exit}};

  std::ofstream out(out_path);
  out << "// Written by mkpictures from the drawings in tools/pictures. Do not edit.\n"
         "#include \"data/pictures.h\"\n\nnamespace cgapiano {\n\n";
  std::vector<std::size_t> lengths;
  for (const Screen& s : screens) {
    const std::unique_ptr<Canvas> canvas = s.draw();
    const std::vector<std::uint8_t> code = encode_rle(pack(*canvas));
    if (code.size() > 0x7FFF) {
      std::cerr << "mkpictures: " << s.name << " codes to " << code.size()
                << " bytes, more than the decoder can take\n";
      return 1;
    }
    write_table(out, s.name, code);
    lengths.push_back(code.size());
    if (!pgm_dir.empty() && !write_pgm(*canvas, pgm_dir + "/" + s.file + ".pgm")) {
      std::cerr << "mkpictures: cannot write " << pgm_dir << "/" << s.file << ".pgm\n";
      return 1;
    }
  }
  out << "const std::uint16_t PICTURE_LENGTHS[PICTURE_COUNT] = {";
  for (std::size_t i = 0; i < lengths.size(); ++i) out << (i ? ", " : "") << lengths[i];
  out << "};\n\n}  // namespace cgapiano\n";
  out.close();
  if (!out) {
    std::cerr << "mkpictures: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace cgapiano::pictures

int main(int argc, char** argv) {
  return cgapiano::pictures::run(argc, argv);
}
