// DOS names on a host directory: 8.3 short forms, aliases for long host names, and the walk of
// a DOS path down the host tree.
#include "machine/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "machine/dos.h"

namespace machine {

namespace {

std::string g_dosDirectory = ".";

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string UpperAscii(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = UpperAscii(c);
  return result;
}

// Characters DOS accepts in a stored 8.3 name besides letters and digits.
bool IsShortNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  static const std::string kOthers = "!#$%&'()-@^_`{}~";
  return kOthers.find(c) != std::string::npos;
}

// Appends the alias form of `part` to `out`: blanks and points are dropped, letters are
// upper-cased, every other character that DOS does not accept (a whole UTF-8 sequence counts
// as one character) becomes "_".
void AppendAliasCharacters(const std::string& part, std::string& out) {
  for (size_t i = 0; i < part.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    if (c == ' ' || c == '.') continue;
    if (c >= 0x80) {
      if ((c & 0xC0) == 0x80) continue;  // continuation byte of the sequence already replaced
      out += '_';
      continue;
    }
    char u = UpperAscii(char(c));
    out += IsShortNameCharacter(u) ? u : '_';
  }
}

}  // namespace

void SetDosDirectory(const std::string& hostPath) {
  std::string path = hostPath.empty() ? std::string(".") : hostPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  g_dosDirectory = path;
}

const std::string& DosDirectory() { return g_dosDirectory; }

std::string ShortFormOf(const std::string& hostName) {
  std::string upper = UpperAscii(hostName);
  size_t dot = upper.find('.');
  std::string base = upper.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : upper.substr(dot + 1);
  if (base.empty() || base.size() > 8) return {};
  if (dot != std::string::npos && (ext.empty() || ext.size() > 3)) return {};
  for (char c : base + ext)
    if (!IsShortNameCharacter(c)) return {};
  return upper;
}

std::string AliasFor(const std::string& hostName, int n) {
  size_t start = hostName.find_first_not_of('.');
  std::string stem = start == std::string::npos ? std::string() : hostName.substr(start);
  size_t dot = stem.rfind('.');
  std::string base, ext;
  AppendAliasCharacters(stem.substr(0, dot), base);
  if (dot != std::string::npos) AppendAliasCharacters(stem.substr(dot + 1), ext);
  if (base.empty()) base.assign(1, '_');
  if (ext.size() > 3) ext.resize(3);
  std::string tail = std::to_string(n);
  tail.insert(tail.begin(), '~');
  if (base.size() + tail.size() > 8) base.resize(8 - std::min<size_t>(tail.size(), 7));
  std::string alias = base + tail;
  if (!ext.empty()) alias += "." + ext;
  return alias;
}

std::vector<DosDirEntry> ListDosDirectory(const std::string& hostDir) {
  std::vector<DosDirEntry> entries;
  DIR* dir = opendir(hostDir.c_str());
  if (dir == nullptr) return entries;
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (stat((hostDir + "/" + name).c_str(), &info) != 0) continue;
    DosDirEntry entry;
    entry.hostName = name;
    if (S_ISDIR(info.st_mode)) {
      entry.attribute = kAttrDirectory;
    } else {
      entry.attribute = kAttrArchive;
      entry.size = info.st_size >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : uint32_t(info.st_size);
    }
    if (name[0] == '.') entry.attribute |= kAttrHidden;
    if (access((hostDir + "/" + name).c_str(), W_OK) != 0) entry.attribute |= kAttrReadOnly;
    entries.push_back(entry);
  }
  closedir(dir);

  // Host names decide the DOS names, in a fixed order, so that the same directory always gives
  // the same aliases: names already in upper-case 8.3 form keep them first, then other names
  // with a valid short form take its upper-case form, then the rest take the lowest free alias.
  std::sort(entries.begin(), entries.end(),
            [](const DosDirEntry& a, const DosDirEntry& b) { return a.hostName < b.hostName; });
  std::set<std::string> taken;
  for (DosDirEntry& entry : entries) {
    std::string shortForm = ShortFormOf(entry.hostName);
    if (!shortForm.empty() && shortForm == entry.hostName) {
      entry.dosName = shortForm;
      taken.insert(shortForm);
    }
  }
  for (DosDirEntry& entry : entries) {
    if (!entry.dosName.empty()) continue;
    std::string shortForm = ShortFormOf(entry.hostName);
    if (!shortForm.empty() && taken.insert(shortForm).second) entry.dosName = shortForm;
  }
  for (DosDirEntry& entry : entries) {
    if (!entry.dosName.empty()) continue;
    for (int n = 1;; ++n) {
      std::string alias = AliasFor(entry.hostName, n);
      if (taken.insert(alias).second) {
        entry.dosName = alias;
        break;
      }
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const DosDirEntry& a, const DosDirEntry& b) { return a.dosName < b.dosName; });
  return entries;
}

const DosDirEntry* MatchDosEntry(const std::vector<DosDirEntry>& entries,
                                 const std::string& typed) {
  for (const DosDirEntry& entry : entries)
    if (entry.hostName == typed) return &entry;
  std::string upper = UpperAscii(typed);
  for (const DosDirEntry& entry : entries)
    if (entry.dosName == upper) return &entry;
  // Long host names typed in full, in any case; the first in host order when several differ
  // only in case.
  const DosDirEntry* best = nullptr;
  for (const DosDirEntry& entry : entries)
    if (UpperAscii(entry.hostName) == upper && (best == nullptr || entry.hostName < best->hostName))
      best = &entry;
  return best;
}

DosPath ParseDosPath(const std::string& dosName, bool allowWildcards) {
  DosPath path;
  size_t first = dosName.find_first_not_of(' ');
  if (first == std::string::npos) return path;
  std::string name = dosName.substr(first, dosName.find_last_not_of(' ') - first + 1);
  if (name.find('\0') != std::string::npos || name.find('/') != std::string::npos) return path;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.erase(0, 2);
  if (!name.empty() && name[0] == '\\') name.erase(0, 1);  // the root is the current directory

  std::vector<std::string> components;
  size_t pos = 0;
  while (true) {
    size_t sep = name.find('\\', pos);
    components.push_back(name.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos));
    if (sep == std::string::npos) break;
    pos = sep + 1;
  }
  // "C:" or "\" alone name the directory itself; otherwise no component may be empty.
  if (components.size() == 1 && components[0].empty()) {
    path.valid = true;
    path.hostDir = g_dosDirectory;
    path.atRoot = true;
    path.hostPath = g_dosDirectory;
    path.exists = true;
    return path;
  }

  std::vector<std::string> hostParts;  // host names of the folders walked so far
  auto hostDirOf = [&]() {
    std::string dir = g_dosDirectory;
    for (const std::string& part : hostParts) dir += "/" + part;
    return dir;
  };
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    bool last = i + 1 == components.size();
    if (component.empty()) return path;
    if (component.find(':') != std::string::npos) return path;
    bool wild = component.find_first_of("*?") != std::string::npos;
    if (wild && !(allowWildcards && last)) return path;
    if (component == ".") continue;
    if (component == "..") {
      if (!hostParts.empty()) hostParts.pop_back();
      continue;
    }
    if (last) {
      path.finalName = component;
      break;
    }
    std::vector<DosDirEntry> entries = ListDosDirectory(hostDirOf());
    const DosDirEntry* entry = MatchDosEntry(entries, component);
    if (entry == nullptr || !(entry->attribute & kAttrDirectory)) return path;
    hostParts.push_back(entry->hostName);
  }

  path.valid = true;
  path.hostDir = hostDirOf();
  path.atRoot = hostParts.empty();
  if (path.finalName.empty()) {
    path.hostPath = path.hostDir;
    path.exists = true;
    return path;
  }
  const DosDirEntry* entry = nullptr;
  std::vector<DosDirEntry> entries;
  if (path.finalName.find_first_of("*?") == std::string::npos) {
    entries = ListDosDirectory(path.hostDir);
    entry = MatchDosEntry(entries, path.finalName);
  }
  path.exists = entry != nullptr;
  path.hostPath = path.hostDir + "/" + (entry ? entry->hostName : path.finalName);
  return path;
}

std::string ResolveDosPath(const std::string& dosName) {
  if (DosPrinterDevicePort(dosName) >= 0) return {};
  DosPath path = ParseDosPath(dosName, false);
  return path.valid ? path.hostPath : std::string();
}

int DosPrinterDevicePort(const std::string& dosName) {
  size_t first = dosName.find_first_not_of(' ');
  if (first == std::string::npos) return -1;
  std::string name = dosName.substr(first, dosName.find_last_not_of(' ') - first + 1);
  if (!name.empty() && name.back() == ':') name.pop_back();  // "LPT1:" is LPT1
  // Only the final component counts; a drive or folders in front are allowed.
  size_t sep = name.find_last_of("\\:");
  if (sep != std::string::npos) name.erase(0, sep + 1);
  name = UpperAscii(name);
  if (name == "PRN" || name == "LPT1") return 0;
  if (name == "LPT2") return 1;
  if (name == "LPT3") return 2;
  return -1;
}

}  // namespace machine
