// Test helpers for the index files: a scratch folder, a strict reader of NTX and CDX files written
// straight from the file bytes (it checks the tree invariants that our writer must keep), and the
// Perl XBase reader as an independent peer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dbf/index.h"

namespace platform::dbf::testing {

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/korvan-index-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);  // a scratch folder left behind harms no test
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline uint32_t le16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b.at(at)) | (static_cast<uint8_t>(b.at(at + 1)) << 8);
}
inline uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
inline uint32_t be32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b.at(at))) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 1))) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 2))) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 3)));
}

// NTX: walks the B-tree in order, checking that every leaf lies at the same depth, that no page
// holds more than the header's maximum and that no page other than the root is empty.
inline std::vector<KeyEntry> strictNtxEntries(const std::string& path) {
  const std::string f = readAll(path);
  const uint32_t keySize = le16(f, 14), maxItems = le16(f, 18);
  std::vector<KeyEntry> out;
  int leafDepth = -1;
  std::vector<uint32_t> seen;
  auto walk = [&](auto&& self, uint32_t page, int depth) -> void {
    if (page % 1024 != 0 || page + 1024 > f.size()) throw std::runtime_error("page outside file");
    for (uint32_t s : seen) {
      if (s == page) throw std::runtime_error("page reached twice");
    }
    seen.push_back(page);
    const uint32_t n = le16(f, page);
    if (n > maxItems) throw std::runtime_error("page overfull");
    if (n == 0 && depth > 0) throw std::runtime_error("empty non-root page");
    for (uint32_t i = 0; i <= n; ++i) {
      const uint32_t item = page + le16(f, page + 2 + 2 * i);
      const uint32_t left = le32(f, item);
      if (left)
        self(self, left, depth + 1);
      else if (i == 0) {
        if (leafDepth < 0) leafDepth = depth;
        if (leafDepth != depth) throw std::runtime_error("leaves at different depths");
      }
      if (i < n) out.push_back(KeyEntry{f.substr(item + 8, keySize), le32(f, item + 4)});
    }
  };
  walk(walk, le32(f, 4), 0);
  return out;
}

// CDX: one tag's tree. Checks that interior keys are the last key of their child, that all leaves
// lie at one depth, and that the leaf chain (left and right links) visits the same entries in the
// same order as the tree walk.
inline std::vector<KeyEntry> strictCdxEntries(const std::string& path, uint32_t header, char fill) {
  const std::string f = readAll(path);
  const uint32_t keyLen = le16(f, header + 12);
  std::vector<KeyEntry> out;
  std::vector<uint32_t> leaves;
  int leafDepth = -1;
  auto leafEntries = [&](uint32_t page) {
    std::vector<KeyEntry> es;
    const uint32_t n = le16(f, page + 2);
    const uint32_t recMask = le32(f, page + 14);
    const int dupBits = static_cast<uint8_t>(f[page + 21]), trailBits = static_cast<uint8_t>(f[page + 22]);
    const int bytes = static_cast<uint8_t>(f[page + 23]);
    const int recBits = static_cast<uint8_t>(f[page + 20]);
    if (recBits + dupBits + trailBits != 8 * bytes) throw std::runtime_error("leaf bit counts");
    size_t keyPos = page + 512;
    std::string prev(keyLen, fill);
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t item = 0;
      for (int b = 0; b < bytes; ++b)
        item |= static_cast<uint64_t>(static_cast<uint8_t>(f[page + 24 + i * bytes + b])) << (8 * b);
      const uint32_t dup = (item >> recBits) & ((1U << dupBits) - 1);
      const uint32_t trail = (item >> (recBits + dupBits)) & ((1U << trailBits) - 1);
      if (dup + trail > keyLen) throw std::runtime_error("leaf counts");
      const uint32_t stored = keyLen - dup - trail;
      keyPos -= stored;
      std::string key = prev.substr(0, dup) + f.substr(keyPos, stored) + std::string(trail, fill);
      es.push_back(KeyEntry{key, static_cast<uint32_t>(item) & recMask});
      prev = key;
    }
    if (keyPos - (page + 24 + n * bytes) != le16(f, page + 12)) throw std::runtime_error("leaf free space");
    return es;
  };
  auto walk = [&](auto&& self, uint32_t page, int depth, KeyEntry* last) -> void {
    if (page % 512 != 0 || page + 512 > f.size() || depth > 40) throw std::runtime_error("node outside file");
    const uint32_t attr = le16(f, page);
    const uint32_t n = le16(f, page + 2);
    if ((attr & 1) != (depth == 0 ? 1U : 0U)) throw std::runtime_error("root flag");
    if (n == 0 && depth > 0) throw std::runtime_error("empty non-root node");
    if (attr & 2) {
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth) throw std::runtime_error("leaves at different depths");
      leaves.push_back(page);
      auto es = leafEntries(page);
      if (last && !es.empty() && (es.back().key != last->key || es.back().recno != last->recno)) {
        throw std::runtime_error("interior key is not the child's last key");
      }
      out.insert(out.end(), es.begin(), es.end());
      return;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const size_t at = page + 12 + i * (keyLen + 8);
      KeyEntry k{f.substr(at, keyLen), be32(f, at + keyLen)};
      self(self, be32(f, at + keyLen + 4), depth + 1, &k);
    }
  };
  walk(walk, le32(f, header), 0, nullptr);
  for (size_t i = 0; i < leaves.size(); ++i) {
    const uint32_t left = le32(f, leaves[i] + 4), right = le32(f, leaves[i] + 8);
    if (left != (i == 0 ? 0xFFFFFFFFU : leaves[i - 1])) throw std::runtime_error("left link");
    if (right != (i + 1 == leaves.size() ? 0xFFFFFFFFU : leaves[i + 1])) throw std::runtime_error("right link");
  }
  return out;
}

// The header offset of a CDX tag, read from the directory (a single leaf in the files we test).
inline uint32_t cdxTagHeader(const std::string& path, const std::string& tag) {
  auto dir = strictCdxEntries(path, 0, ' ');
  std::string key = tag;
  key.resize(10, ' ');
  for (const auto& e : dir) {
    if (e.key == key) return e.recno;
  }
  throw std::runtime_error("tag not found: " + tag);
}

// Runs the Perl XBase reader on an index; one "key<TAB>recno" line per entry.
inline std::vector<std::pair<std::string, uint32_t>> perlEntries(const std::string& index, const std::string& type,
                                                                 const std::string& tag = "") {
  const char* src = std::getenv("KORVAN_SOURCE_DIR");
  if (!src) throw std::runtime_error("KORVAN_SOURCE_DIR not set");
  const std::string cmd = std::string("perl '") + src + "/platform/dbf/testdata/index_dump.pl' '" + index + "' " +
                          type + (tag.empty() ? std::string() : " " + tag) + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("popen failed");
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int rc = ::pclose(p);
  if (rc != 0) throw std::runtime_error("perl reader failed: " + text.substr(0, 400));
  std::vector<std::pair<std::string, uint32_t>> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const std::string line = text.substr(pos, nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos) throw std::runtime_error("perl reader said: " + line);
    out.emplace_back(line.substr(0, tab), static_cast<uint32_t>(std::stoul(line.substr(tab + 1))));
  }
  return out;
}

}  // namespace platform::dbf::testing
