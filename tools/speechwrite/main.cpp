// speechwrite: writes a speech event table and phrase banks from a text description.
//
//   speechwrite DESCRIPTION OUTDIR
//
// One item per line, words KEY=VALUE (numbers decimal or 0x hex, lists comma
// separated); '#' starts a comment. Phrase files are read relative to the
// description's folder; every output goes into OUTDIR.
//   table out=events.evt a=A b=B states=S duration=D minpriority=P
//   event number=N lifetime=L priority=P chance=C repeats=R flags=F
//         presence=DESC next=N1,N2 param=V:ARG:KIND cond=V:ARG:KIND
//   template weight=W chance=C mode=M vars=V masks=M1,M2 pattern=P host=MASK:EXPECTED
//   slot key=K arg=A kind=K attr=SOURCE:INDEX:MASK (up to four)
//   bank out=NAME key=K sub=S attrs=L ring=R unit=U takes=T selection=0|1
//        partitions=P masks=M1,M2       (writes NAME.hdr and NAME.dat)
//   phrase file=TAKE0[,TAKE1...] attrs=V1,V2 takebits=1,0   or   phrase alias=I attrs=...
// Events, templates and slots attach to the latest table, event and template;
// phrases to the latest bank.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/speech_writer.h"

namespace {

constexpr size_t kMaxFileBytes = 64u << 20;

struct Word {
  std::string key, value;
};

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Negative values only where `signedByte` (a chance in percent).
bool Number(const std::string& s, uint64_t max, uint64_t& out, bool signedByte = false) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const bool negative = s[0] == '-';
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  if (negative) {
    if (!signedByte || v < -128) return false;
    out = static_cast<uint64_t>(v);
    return true;
  }
  if (static_cast<uint64_t>(v) > max) return false;
  out = static_cast<uint64_t>(v);
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out.size() <= kMaxFileBytes) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out.size() <= kMaxFileBytes;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

struct Output {
  std::string name;
  SpeechBankDesc bank;
};

class Reader {
 public:
  Reader(std::string dir) : dir_(std::move(dir)) {}
  bool Line(const std::string& text, int number);
  bool haveTable = false;
  std::string tableOut = "events.evt";
  SpeechTableDesc table;
  std::vector<Output> banks;

 private:
  bool Fail(const std::string& why) {
    std::fprintf(stderr, "line %d: %s\n", line_, why.c_str());
    return false;
  }
  template <typename T>
  bool Get(const Word& w, T& out, uint64_t max) {
    uint64_t v = 0;
    if (!Number(w.value, max, v)) return Fail("bad number for " + w.key + ": " + w.value);
    out = static_cast<T>(v);
    return true;
  }
  template <typename T>
  bool List(const Word& w, std::vector<T>& out, uint64_t max) {
    for (const std::string& part : Split(w.value, ',')) {
      uint64_t v = 0;
      if (!Number(part, max, v)) return Fail("bad list for " + w.key + ": " + w.value);
      out.push_back(static_cast<T>(v));
    }
    return true;
  }
  std::string dir_;
  int line_ = 0;
};

bool Reader::Line(const std::string& raw, int number) {
  line_ = number;
  const std::string text = raw.substr(0, raw.find('#'));
  std::vector<std::string> tokens;
  for (const std::string& t : Split(text, ' '))
    for (const std::string& u : Split(t, '\t'))
      if (!u.empty() && u != "\n" && u != "\r") tokens.push_back(u.back() == '\n' ? u.substr(0, u.size() - 1) : u);
  if (tokens.empty()) return true;
  std::vector<Word> words;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const size_t eq = tokens[i].find('=');
    if (eq == std::string::npos) return Fail("expected KEY=VALUE: " + tokens[i]);
    words.push_back({tokens[i].substr(0, eq), tokens[i].substr(eq + 1)});
  }
  const std::string& kind = tokens[0];
  if (kind == "table") {
    haveTable = true;
    for (const Word& w : words) {
      if (w.key == "out") {
        if (w.value.empty() || w.value.find('/') != std::string::npos) return Fail("out=NAME takes no folders");
        tableOut = w.value;
      }
      else if (w.key == "a" ? !Get(w, table.a, 255) : w.key == "b" ? !Get(w, table.b, 255)
               : w.key == "states" ? !Get(w, table.states, 0xFFFF)
               : w.key == "duration" ? !Get(w, table.durationLimit, 0xFFFF)
               : w.key == "minpriority" ? !Get(w, table.minPriority, 0xFFFF)
                                        : !Fail("unknown key " + w.key))
        return false;
    }
    return true;
  }
  if (kind == "event") {
    if (!haveTable) return Fail("event before table");
    SpeechEventDesc ev;
    for (const Word& w : words) {
      bool ok = true;
      if (w.key == "number") ok = Get(w, ev.number, 0xFFFF);
      else if (w.key == "lifetime") ok = Get(w, ev.lifetime, 0xFFFF);
      else if (w.key == "priority") ok = Get(w, ev.priority, 0xFFFF);
      else if (w.key == "chance") {
        uint64_t v = 0;
        ok = Number(w.value, 127, v, true) || Fail("bad chance " + w.value);
        ev.chance = static_cast<int8_t>(v);
      }
      else if (w.key == "repeats") ok = Get(w, ev.repeats, 255);
      else if (w.key == "flags") ok = Get(w, ev.flags, 255);
      else if (w.key == "presence") ok = (ev.presence = true, Get(w, ev.presenceDesc, 0xFFFFFFFF));
      else if (w.key == "next") ok = List(w, ev.preferred, 0xFFFF);
      else if (w.key == "param" || w.key == "cond") {
        std::vector<uint8_t> e;
        for (const std::string& part : Split(w.value, ':')) {
          uint64_t v = 0;
          if (!Number(part, 255, v)) return Fail("bad entry " + w.value);
          e.push_back(static_cast<uint8_t>(v));
        }
        if (e.size() != 3) return Fail("an entry is VALUE:ARG:KIND");
        (w.key == "param" ? ev.params : ev.conditions).push_back(e);
      } else {
        ok = Fail("unknown key " + w.key);
      }
      if (!ok) return false;
    }
    table.events.push_back(ev);
    return true;
  }
  if (kind == "template") {
    if (table.events.empty()) return Fail("template before event");
    SpeechTemplateDesc tp;
    for (const Word& w : words) {
      bool ok = true;
      if (w.key == "weight") ok = Get(w, tp.weight, 255);
      else if (w.key == "chance") ok = Get(w, tp.chance, 255);
      else if (w.key == "mode") ok = Get(w, tp.mode, 3);
      else if (w.key == "vars") ok = Get(w, tp.sharedVars, 255);
      else if (w.key == "masks") ok = List(w, tp.conditionMasks, 0xFFFFFFFF);
      else if (w.key == "pattern") ok = Get(w, tp.pattern, 0xFFFF);
      else if (w.key == "host") {
        std::vector<uint8_t> v;
        for (const std::string& part : Split(w.value, ':')) {
          uint64_t x = 0;
          if (!Number(part, 255, x)) return Fail("bad host " + w.value);
          v.push_back(static_cast<uint8_t>(x));
        }
        if (v.size() != 2) return Fail("host is MASK:EXPECTED");
        tp.hostMask = v[0];
        tp.hostExpected = v[1];
      } else {
        ok = Fail("unknown key " + w.key);
      }
      if (!ok) return false;
    }
    table.events.back().templates.push_back(tp);
    return true;
  }
  if (kind == "slot") {
    if (table.events.empty() || table.events.back().templates.empty()) return Fail("slot before template");
    SpeechSlotDesc s;
    for (const Word& w : words) {
      bool ok = true;
      if (w.key == "key") ok = Get(w, s.bankKey, 0xFFFF);
      else if (w.key == "arg") ok = Get(w, s.argument, 255);
      else if (w.key == "kind") ok = Get(w, s.kind, 255);
      else if (w.key == "attr") {
        const std::vector<std::string> parts = Split(w.value, ':');
        uint64_t src = 0, idx = 0, mask = 0;
        if (parts.size() != 3 || !Number(parts[0], 255, src) || !Number(parts[1], 255, idx) ||
            !Number(parts[2], 0xFFFFFFFF, mask))
          return Fail("an attribute is SOURCE:INDEX:MASK");
        s.attrs.push_back({static_cast<uint8_t>(src), static_cast<uint8_t>(idx), static_cast<uint32_t>(mask)});
      } else {
        ok = Fail("unknown key " + w.key);
      }
      if (!ok) return false;
    }
    table.events.back().templates.back().slots.push_back(s);
    return true;
  }
  if (kind == "bank") {
    Output out;
    for (const Word& w : words) {
      bool ok = true;
      uint8_t flag = 0;
      if (w.key == "out") out.name = w.value;
      else if (w.key == "key") ok = Get(w, out.bank.key, 0xFFFF);
      else if (w.key == "sub") ok = Get(w, out.bank.sub, 0xFFFF);
      else if (w.key == "attrs") ok = Get(w, out.bank.attrs, 15);
      else if (w.key == "ring") ok = Get(w, out.bank.ring, 255);
      else if (w.key == "unit") ok = Get(w, out.bank.unitShift, 255);
      else if (w.key == "takes") ok = Get(w, out.bank.takes, 0xFFFF);
      else if (w.key == "selection") {
        ok = Get(w, flag, 1);
        out.bank.selection = flag != 0;
      }
      else if (w.key == "partitions") ok = Get(w, out.bank.partitions, 255);
      else if (w.key == "masks") ok = List(w, out.bank.masks, 0xFFFFFFFF);
      else ok = Fail("unknown key " + w.key);
      if (!ok) return false;
    }
    if (out.name.empty() || out.name.find('/') != std::string::npos) return Fail("a bank needs out=NAME (no folders)");
    banks.push_back(out);
    return true;
  }
  if (kind == "phrase") {
    if (banks.empty()) return Fail("phrase before bank");
    SpeechPhraseDesc ph;
    for (const Word& w : words) {
      bool ok = true;
      if (w.key == "file") {
        for (const std::string& name : Split(w.value, ',')) {
          std::vector<uint8_t> data;
          const std::string path = name.empty() || name[0] == '/' ? name : dir_ + name;
          if (!ReadFile(path, data)) return Fail("cannot read " + path);
          ph.data.push_back(data);
        }
      } else if (w.key == "alias") {
        uint64_t v = 0;
        ok = Number(w.value, 254, v) || Fail("bad alias " + w.value);
        ph.alias = static_cast<int>(v);
      } else if (w.key == "attrs") {
        ok = List(w, ph.attrs, 255);
      } else if (w.key == "takebits") {
        std::vector<uint8_t> bits;
        ok = List(w, bits, 1);
        for (uint8_t b : bits) ph.takeBits.push_back(b != 0);
      } else {
        ok = Fail("unknown key " + w.key);
      }
      if (!ok) return false;
    }
    banks.back().bank.phrases.push_back(ph);
    return true;
  }
  return Fail("unknown item " + kind);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: speechwrite DESCRIPTION OUTDIR\n");
    return 2;
  }
  const std::string desc = argv[1];
  const size_t slash = desc.rfind('/');
  Reader reader(slash == std::string::npos ? "" : desc.substr(0, slash + 1));
  FILE* f = std::fopen(desc.c_str(), "r");
  if (!f) {
    std::fprintf(stderr, "speechwrite: cannot open %s\n", desc.c_str());
    return 1;
  }
  char line[4096];
  int number = 0;
  bool ok = true;
  while (ok && std::fgets(line, sizeof line, f)) ok = reader.Line(line, ++number);
  std::fclose(f);
  if (!ok) return 1;
  const std::string out = std::string(argv[2]) + "/";
  std::string error;
  if (reader.haveTable) {
    std::vector<uint8_t> bytes;
    if (!WriteSpeechTable(reader.table, bytes, error) || !WriteFile(out + reader.tableOut, bytes)) {
      std::fprintf(stderr, "speechwrite: %s: %s\n", reader.tableOut.c_str(), error.empty() ? "cannot write" : error.c_str());
      return 1;
    }
  }
  for (const Output& b : reader.banks) {
    std::vector<uint8_t> hdr, dat;
    if (!WriteSpeechBank(b.bank, hdr, dat, error) || !WriteFile(out + b.name + ".hdr", hdr) ||
        !WriteFile(out + b.name + ".dat", dat)) {
      std::fprintf(stderr, "speechwrite: %s: %s\n", b.name.c_str(), error.empty() ? "cannot write" : error.c_str());
      return 1;
    }
  }
  return 0;
}
