// The command line's help text as a terminal user expects it: within 80 columns.
#pragma once
#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>
#include <string>

namespace host {

// CLI11's help with every line kept within 80 columns: a longer line is broken at blanks, and
// an option's description goes on under itself.
class HelpWithin80Columns : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    std::istringstream lines(CLI::Formatter::make_help(app, std::move(name), mode));
    std::string out, line;
    while (std::getline(lines, line)) {
      const bool optionLine = line.rfind("  ", 0) == 0 && line.size() > get_column_width() &&
                              line[2] != ' ' && line[get_column_width() - 1] == ' ';
      // A description under an option too long for the name column starts at that column.
      const bool descriptionLine = line.find_first_not_of(' ') >= get_column_width();
      const size_t indent = optionLine || descriptionLine ? get_column_width() : 2;
      while (line.size() > kColumns) {
        size_t cut = line.rfind(' ', kColumns);
        if (cut == std::string::npos || cut <= indent) cut = kColumns;
        out += line.substr(0, cut) + "\n";
        const size_t rest = std::min(line.find_first_not_of(' ', cut), line.size());
        line = std::string(indent, ' ') + line.substr(rest);
      }
      out += line + "\n";
    }
    return out;
  }

 private:
  static constexpr size_t kColumns = 80;
};

}  // namespace host
