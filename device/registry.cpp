// The registry: keys and values in memory, kept in one hive file in the
// text form that registry editors export, <deviceDir>/Windows/registry.
// The hive keeps every value's type and exact bytes, is loaded at first use
// and is rewritten whole and atomically after each change. A hive that
// cannot be read whole (damaged, or beyond what the device accepts) is
// kept aside under a name beside it before it is first rewritten, and the
// user is told. Reading, walking and writing the hive use no recursion and
// stay near-linear in its size, whatever a hostile file holds.
//
// This file holds the keys in memory, the hive's load (a damaged one kept
// aside), its saves and the registry calls. The text's reader and writer
// are in registry_text.cpp, the scan of a hive as the device writes it in
// hive_scan.cpp, a large hive's mapping in hive_map.cpp; registry_internal.h
// is what they share.
#include "registry_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

using namespace hive;

// ---------------------------------------------------------------- keys in memory

struct RegValue {
    std::u16string name;  // as first written
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    uint64_t added = 0;  // a key's values are written in the order they were added
};

struct RegKey {
    std::u16string name;  // as first written
    RegKey* parent = nullptr;
    size_t depth = 0;      // levels below its root
    size_t pathBytes = 0;  // its whole path as the hive's text writes it
    // Found by name in any case. The order they are written in is kept
    // apart and made again only after one was added or removed.
    std::unordered_map<std::u16string, std::unique_ptr<RegKey>, FoldedHash, FoldedEqual> children;
    std::unordered_map<std::u16string, RegValue, FoldedHash, FoldedEqual> values;
    std::vector<RegKey*> childOrder;
    std::vector<const RegValue*> valueOrder;
    bool childrenMoved = false, valuesMoved = false;
    // Its section in a hive read as the device wrote it, whose sub-keys
    // not built yet are still only text there; -1 for any other key.
    int32_t section = -1;

    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    // Frees the sub-keys one level at a time, so a deep tree cannot
    // exhaust the stack.
    ~RegKey()
    {
        std::vector<std::unique_ptr<RegKey>> doomed;
        for (auto& [f, c] : children)
            doomed.push_back(std::move(c));
        children.clear();
        while (!doomed.empty()) {
            std::unique_ptr<RegKey> k = std::move(doomed.back());
            doomed.pop_back();
            for (auto& [f, c] : k->children)
                doomed.push_back(std::move(c));
            k->children.clear();
        }
    }

    RegKey* child(std::u16string_view n)
    {
        auto it = children.find(n);
        return it == children.end() ? nullptr : it->second.get();
    }
    RegValue* value(std::u16string_view n)
    {
        auto it = values.find(n);
        return it == values.end() ? nullptr : &it->second;
    }
};

std::vector<std::u16string_view> splitKeyPath(std::u16string_view path)
{
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos)
            j = path.size();
        if (j > i)
            parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// Levels below the root a key path names, counted without splitting it.
size_t keyPathDepth(std::u16string_view path)
{
    size_t parts = 0;
    bool inName = false;
    for (char16_t c : path) {
        if (c == u'\\') {
            inName = false;
        } else if (!inName) {
            inName = true;
            ++parts;
        }
    }
    return parts ? parts - 1 : 0;
}

struct RootName {
    HKEY handle;
    const char16_t* name;
};
const RootName kRoots[] = {
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, u"HKEY_USERS"},
};
static_assert(sizeof kRoots / sizeof kRoots[0] == kRootCount);

// How the hive file was found.
struct HiveFile {
    enum State { Missing, Read, TooLarge, Unreadable } state = Missing;
    FileBytes text;
    std::string error;  // Unreadable: why
};

// The device runs on one thread, so the registry needs no lock.
class Registry {
public:
    // Loads the hive of the current device on first use.
    void ensureLoaded()
    {
        if (loaded_)
            return;
        loaded_ = true;
        for (size_t i = 0; i < kRootCount; ++i) {
            roots_[i] = std::make_unique<RegKey>();
            roots_[i]->name = kRoots[i].name;
            roots_[i]->pathBytes = putText(nullptr, kRoots[i].name, false);
            // A root's section is counted whether it is written or not.
            bytes_ += sectionBytes(roots_[i].get());
        }
        folder_ = config().deviceDir + "/Windows";
        std::optional<std::string> hive = hostPath(u"/Windows/registry");
        path_ = hive ? *hive : folder_ + "/registry";
        outside_ = !hive;
        if (outside_) {
            logDiagnostic("registry " + path_ + ": refused, it leads out of the device directory; not read");
            return;
        }
        removeStaleTemporaries();
        HiveFile file = readHiveFile();
        std::string damage;
        switch (file.state) {
        case HiveFile::Missing: return;
        case HiveFile::Read:
            if (readsWritten && adoptWritten(file.text))
                return;
            damage = loadText(file.text.view());
            break;
        case HiveFile::TooLarge:
            damage = "it is larger than the " + std::to_string(kMaxHiveBytes >> 20) + " MB the device accepts";
            break;
        case HiveFile::Unreadable: damage = file.error; break;
        }
        if (damage.empty())
            return;
        logDiagnostic("registry " + path_ + ": " + damage);
        // Kept aside before anything replaces it, then written anew with
        // what could be read, so the next start finds a sound hive.
        damagedInPlace_ = true;
        std::string error;
        std::string aside = keepAside(error);
        if (aside.empty()) {
            tellUser("hive-damaged",
                     "The settings file " + path_ + " is damaged (" + damage + ") and could not be kept aside (" +
                         error + "). The settings that could be read are used, but changes to them are not saved.");
            return;
        }
        tellUser("hive-damaged", "The settings file " + path_ + " was damaged (" + damage +
                                     "). The settings that could be read are used; the damaged file is kept as " +
                                     aside + ".");
        save();
    }

    void reset()
    {
        loaded_ = false;
        written_ = false;
        text_ = FileBytes{};
        gMappedFileChanged = 0;
        scan_ = ScannedHive{};
        built_.clear();
        held_ = false;
        damagedInPlace_ = false;
        outside_ = false;
        handles_.clear();
        for (auto& r : roots_)
            r.reset();
        bytes_ = kHiveHeader.size() + 2;
        keys_ = 0;
        values_ = 0;
    }

    RegKey* keyOf(HKEY h)
    {
        for (size_t i = 0; i < kRootCount; ++i)
            if (h == kRoots[i].handle)
                return roots_[i].get();
        auto it = handles_.find(reinterpret_cast<uintptr_t>(h));
        return it == handles_.end() ? nullptr : it->second;
    }

    // The sub-key of k named name, built from the hive's text the first
    // time it is asked for.
    RegKey* findChild(RegKey* k, std::u16string_view name)
    {
        if (RegKey* c = k->child(name))
            return c;
        if (!written_ || gMappedFileChanged)
            return nullptr;
        uint32_t i, end;
        if (!fileChildren(k, i, end))
            return nullptr;
        for (; i < end; i = scan_.sections[i].subtreeEnd)
            if (!scan_.sections[i].built && sameName(lastPart(i), name))
                return build(i, k);
        return nullptr;
    }

    HKEY open(RegKey* k)
    {
        uintptr_t v = next_;
        next_ += 4;
        handles_[v] = k;
        return reinterpret_cast<HKEY>(v);
    }

    bool close(HKEY h)
    {
        for (size_t i = 0; i < kRootCount; ++i)
            if (h == kRoots[i].handle)
                return true;
        return handles_.erase(reinterpret_cast<uintptr_t>(h)) > 0;
    }

    // A new sub-key, or null with the reason when it would take the hive
    // beyond what the device accepts.
    RegKey* addChild(RegKey* k, std::u16string_view name, LONG& error)
    {
        size_t pathBytes = k->pathBytes + 1 + putText(nullptr, name, false);
        if (k->depth + 1 > kMaxDepth) {
            error = ERROR_INVALID_PARAMETER;
            return nullptr;
        }
        if (keys_ + 1 > kMaxKeys || bytes_ + pathBytes + 4 > kMaxHiveBytes) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
        auto c = std::make_unique<RegKey>();
        c->name = name;
        c->parent = k;
        c->depth = k->depth + 1;
        c->pathBytes = pathBytes;
        RegKey* raw = c.get();
        k->children.emplace(std::u16string(name), std::move(c));
        k->childrenMoved = true;
        keys_++;
        bytes_ += sectionBytes(raw);
        return raw;
    }

    // Removes a key with everything below it.
    void removeKey(RegKey* k)
    {
        std::vector<RegKey*> todo{k};
        while (!todo.empty()) {
            RegKey* x = todo.back();
            todo.pop_back();
            keys_--;
            bytes_ -= sectionBytes(x);
            for (auto& [f, v] : x->values)
                forgetValue(v);
            for (auto& [f, c] : x->children)
                todo.push_back(c.get());
        }
        // Whatever may still name the key or its sub-keys now names nothing.
        std::erase_if(handles_, [&](const auto& h) {
            for (RegKey* p = h.second; p; p = p->parent)
                if (p == k)
                    return true;
            return false;
        });
        RegKey* parent = k->parent;
        parent->children.erase(parent->children.find(std::u16string_view(k->name)));
        parent->childrenMoved = true;
    }

    // Sets a value; false when that would take the hive beyond what the
    // device accepts.
    bool setValue(RegKey* k, std::u16string_view name, DWORD type, std::vector<BYTE> data)
    {
        RegValue* v = k->value(name);
        size_t now = valueLine(nullptr, v ? std::u16string_view(v->name) : name, type, data);
        size_t before = v ? valueLine(nullptr, v->name, v->type, v->data) : 0;
        if ((!v && values_ + 1 > kMaxValues) || bytes_ - before + now > kMaxHiveBytes)
            return false;
        bytes_ = bytes_ - before + now;
        if (v) {
            v->type = type;
            v->data = std::move(data);
        } else {
            k->values.emplace(std::u16string(name),
                              RegValue{std::u16string(name), type, std::move(data), ++valuesAdded_});
            k->valuesMoved = true;
            values_++;
        }
        return true;
    }

    void removeValue(RegKey* k, std::u16string_view name)
    {
        auto it = k->values.find(name);
        if (it == k->values.end())
            return;
        forgetValue(it->second);
        k->values.erase(it);
        k->valuesMoved = true;
    }

    // Writes the whole hive, or only marks it to be written while saves
    // are held; a failure is a diagnostic the user is told of.
    bool save()
    {
        if (holding_) {
            held_ = true;
            return true;
        }
        return write(tellUser, ", the change is undone: ");
    }

    void hold() { holding_ = true; }

    // The held saves as one. No call the program made sees its failure,
    // so the user is told whatever the program shows; what was changed
    // stays in memory and is written with the next save.
    void endHolding()
    {
        bool due = held_;
        holding_ = held_ = false;
        if (due)
            write(tellUserUnreported, "; they stay in use and are saved with the next change: ");
    }

    bool readsWritten = true;
    bool readAsWritten() const { return written_; }

    std::vector<HiveKey> snapshot()
    {
        buildAll();
        std::vector<HiveKey> keys;
        walk([&](const std::u16string& path, const RegKey* k) {
            if (!k->parent && k->values.empty())
                return;
            HiveKey hk;
            hk.path = path;
            for (const RegValue* v : k->valueOrder)
                hk.values.push_back(HiveValue{v->name, v->type, v->data});
            keys.push_back(std::move(hk));
        });
        return keys;
    }

private:
    // Writes the whole hive; when it cannot, tells the user why, with what
    // became of the change after "could not be saved" when the file was
    // there to be written.
    bool write(void (*tell)(std::string_view, std::string_view), std::string_view becameOfIt)
    {
        if (outside_) {
            tell("hive-save", "The settings could not be saved: " + path_ + " leads out of the device directory.");
            return false;
        }
        // What it held besides the keys built is not known any more; the
        // file stays as the other program left it.
        if (written_ && gMappedFileChanged) {
            tell("hive-save", "The settings could not be saved: " + path_ +
                                  " was changed by another program while Zeb was reading it.");
            return false;
        }
        if (damagedInPlace_) {
            std::string error;
            if (keepAside(error).empty()) {
                tell("hive-save", "The settings could not be saved: the damaged settings file " + path_ +
                                      " could not be kept aside (" + error + ").");
                return false;
            }
        }
        std::string text;
        text.reserve(bytes_);
        text += kHiveHeader;
        text += "\n\n";
        if (written_) {
            std::string path;
            for (auto& root : roots_)
                writeWritten(text, path, root.get());
        } else
            walk([&](const std::u16string& path, const RegKey* k) {
                if (!k->parent && k->values.empty())
                    return;
                text += '[';
                putText(&text, path, false);
                text += "]\n";
                for (const RegValue* v : k->valueOrder)
                    valueLine(&text, v->name, v->type, v->data);
                text += '\n';
            });
        std::string error;
        if (writeHiveFile(text, error))
            return true;
        tell("hive-save", "The settings could not be saved" + std::string(becameOfIt) + error);
        return false;
    }

    static size_t sectionBytes(const RegKey* k) { return k->pathBytes + 4; }  // "[", "]\n", "\n"

    // ------------------------------------------------ a hive as the device wrote it

    // Takes text as the hive when it is exactly what the writer gives for
    // its keys: only the roots' values are read now.
    bool adoptWritten(FileBytes& text)
    {
        if (!scanWrittenHive(text.view(), scan_, kMaxKeys, kMaxValues, kMaxDepth)) {
            scan_ = ScannedHive{};
            return false;
        }
        size_t bytes = text.size(), keys = 0;
        for (size_t r = 0; r < kRootCount; ++r) {
            rootSection_[r] = -1;
            rootBegin_[r] = rootEnd_[r] = 0;
        }
        for (uint32_t i = 0; i < scan_.sections.size(); ++i) {
            const HiveSection& sec = scan_.sections[i];
            if (rootEnd_[sec.root] == 0)
                rootBegin_[sec.root] = i;
            rootEnd_[sec.root] = i + 1;
            if (sec.depth == 0)
                rootSection_[sec.root] = int32_t(i);
            else
                keys++;
        }
        // The writer leaves out a root without values; the bounds count it.
        for (size_t r = 0; r < kRootCount; ++r)
            if (rootSection_[r] < 0)
                bytes += sectionBytes(roots_[r].get());
        if (bytes > kMaxHiveBytes) {
            scan_ = ScannedHive{};
            return false;
        }
        text_ = std::move(text);
        written_ = true;
        bytes_ = bytes;
        keys_ = keys;
        values_ = scan_.values;
        for (size_t r = 0; r < kRootCount; ++r) {
            roots_[r]->section = rootSection_[r];
            if (rootSection_[r] >= 0) {
                scan_.sections[size_t(rootSection_[r])].built = true;
                readValues(uint32_t(rootSection_[r]), roots_[r].get());
            }
        }
        return true;
    }

    std::string_view sectionPath(uint32_t i) const
    {
        const HiveSection& sec = scan_.sections[i];
        std::string_view t(text_.data() + sec.offset + 1, sec.end - sec.offset - 1);
        return t.substr(0, t.find('\n') - 1);
    }

    std::string_view lastPart(uint32_t i) const
    {
        std::string_view path = sectionPath(i);
        return path.substr(path.rfind('\\') + 1);
    }

    // The sections of k's sub-keys in the hive's text: [i, end), stepping
    // from one to the next by their subtreeEnd.
    bool fileChildren(const RegKey* k, uint32_t& i, uint32_t& end) const
    {
        if (!k->parent) {
            size_t r = size_t(
                std::find_if(std::begin(roots_), std::end(roots_), [&](const auto& root) { return root.get() == k; }) -
                std::begin(roots_));
            if (r >= kRootCount || rootEnd_[r] == 0)
                return false;
            i = rootBegin_[r] + (rootSection_[r] >= 0 ? 1 : 0);
            end = rootEnd_[r];
            return true;
        }
        if (k->section < 0)
            return false;
        i = uint32_t(k->section) + 1;
        end = scan_.sections[size_t(k->section)].subtreeEnd;
        return true;
    }

    // The values of section i, in their order, into k; already counted.
    void readValues(uint32_t i, RegKey* k)
    {
        const HiveSection& sec = scan_.sections[i];
        std::string_view t(text_.data() + sec.offset, sec.end - sec.offset);
        size_t pos = t.find('\n') + 1;
        while (pos < t.size() && t[pos] != '\n') {
            size_t nl = t.find('\n', pos);
            HiveValue v;
            bool badText = false;
            readValueLine(t.substr(pos, nl - pos), v, badText);
            std::u16string name = v.name;
            k->values.emplace(std::move(name), RegValue{std::move(v.name), v.type, std::move(v.data), ++valuesAdded_});
            pos = nl + 1;
        }
        k->valuesMoved = true;
    }

    // The key of section i, a sub-key of parent, as a key in memory.
    RegKey* build(uint32_t i, RegKey* parent)
    {
        bool bad = false;
        auto c = std::make_unique<RegKey>();
        c->name = decodeText(lastPart(i), bad);
        c->parent = parent;
        c->depth = parent->depth + 1;
        c->pathBytes = sectionPath(i).size();
        c->section = int32_t(i);
        RegKey* raw = c.get();
        readValues(i, raw);
        std::u16string name = raw->name;
        parent->children.emplace(std::move(name), std::move(c));
        parent->childrenMoved = true;
        scan_.sections[i].built = true;
        built_[i] = raw;
        return raw;
    }

    // Every key of the hive's text in memory.
    void buildAll()
    {
        if (!written_ || gMappedFileChanged)
            return;
        std::vector<RegKey*> chain;
        for (uint32_t i = 0; i < scan_.sections.size(); ++i) {
            const HiveSection& sec = scan_.sections[i];
            chain.resize(sec.depth);
            if (sec.depth == 0) {
                chain.push_back(roots_[sec.root].get());
                continue;
            }
            if (chain.empty() || chain[0] != roots_[sec.root].get()) {
                chain.assign(1, roots_[sec.root].get());
            }
            RegKey* k = sec.built ? built_[i] : build(i, chain[sec.depth - 1]);
            chain.push_back(k);
        }
    }

    // k and everything below it as the writer writes them: keys still only
    // text are copied as they stand, in their place among the others.
    void writeWritten(std::string& out, std::string& path, RegKey* k)
    {
        size_t pathLength = path.size();
        if (k->parent)
            path += '\\';
        putText(&path, k->name, false);
        putInOrder(k);
        if (k->parent || !k->values.empty()) {
            out += '[';
            out += path;
            out += "]\n";
            for (const RegValue* v : k->valueOrder)
                valueLine(&out, v->name, v->type, v->data);
            out += '\n';
        }
        // The sub-keys not in the text, in their place by name.
        std::vector<RegKey*> added;
        for (RegKey* c : k->childOrder)
            if (c->section < 0)
                added.push_back(c);
        size_t next = 0;
        uint32_t i = 0, end = 0;
        if (fileChildren(k, i, end)) {
            bool bad = false;
            for (; i < end; i = scan_.sections[i].subtreeEnd) {
                if (next < added.size()) {
                    std::u16string name = decodeText(lastPart(i), bad);
                    while (next < added.size() && FoldedLess()(added[next]->name, name))
                        writeWritten(out, path, added[next++]);
                }
                const HiveSection& sec = scan_.sections[i];
                if (sec.built) {
                    writeWritten(out, path, built_[i]);
                } else {
                    uint32_t stop = sec.subtreeEnd < scan_.sections.size() ? scan_.sections[sec.subtreeEnd].offset
                                                                           : uint32_t(text_.size());
                    out.append(text_.data() + sec.offset, stop - sec.offset);
                }
            }
        }
        while (next < added.size())
            writeWritten(out, path, added[next++]);
        path.resize(pathLength);
    }

    void forgetValue(const RegValue& v)
    {
        values_--;
        bytes_ -= valueLine(nullptr, v.name, v.type, v.data);
    }

    RegKey* rootByName(std::u16string_view n)
    {
        for (size_t i = 0; i < kRootCount; ++i)
            if (sameFolded(n, kRoots[i].name))
                return roots_[i].get();
        return nullptr;
    }

    // Every key, each before its sub-keys, roots first, with its whole
    // path and its values; sub-keys and values in the order of their names.
    // No recursion, however deep the tree.
    void walk(const std::function<void(const std::u16string&, const RegKey*)>& visit)
    {
        struct Frame {
            RegKey* key;
            size_t next;
            size_t pathLength;
        };
        std::u16string path;
        std::vector<Frame> stack;
        auto enter = [&](RegKey* k) {
            putInOrder(k);
            visit(path, k);
            stack.push_back(Frame{k, 0, path.size()});
        };
        for (auto& root : roots_) {
            path = root->name;
            enter(root.get());
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next == f.key->childOrder.size()) {
                    stack.pop_back();
                    continue;
                }
                RegKey* c = f.key->childOrder[f.next++];
                path.resize(f.pathLength);
                path += u'\\';
                path += c->name;
                enter(c);
            }
        }
    }

    static void putInOrder(RegKey* k)
    {
        auto byName = [](const auto* a, const auto* b) { return FoldedLess()(a->name, b->name); };
        if (k->childrenMoved || k->childOrder.size() != k->children.size()) {
            k->childOrder.clear();
            for (const auto& [n, c] : k->children)
                k->childOrder.push_back(c.get());
            std::sort(k->childOrder.begin(), k->childOrder.end(), byName);
            k->childrenMoved = false;
        }
        if (k->valuesMoved || k->valueOrder.size() != k->values.size()) {
            k->valueOrder.clear();
            for (const auto& [n, v] : k->values)
                k->valueOrder.push_back(&v);
            std::sort(k->valueOrder.begin(), k->valueOrder.end(),
                      [](const RegValue* a, const RegValue* b) { return a->added < b->added; });
            k->valuesMoved = false;
        }
    }

    // Builds the keys of a hive's text within the device's limits. Returns
    // the first problem met, or nothing when the text was read whole.
    std::string loadText(std::string_view text)
    {
        std::vector<std::string> problems;
        size_t more = 0;
        // The path of the key read last, so that the next one, most often
        // its sibling or its sub-key, is found from where they part.
        std::vector<RegKey*> chain;
        RegKey* current = nullptr;
        HiveReader reader;
        reader.problem = [&](size_t line, const std::string& what) {
            if (problems.size() < 20)
                problems.push_back("line " + std::to_string(line) + ": " + what);
            else
                more++;
        };
        reader.key = [&](std::u16string&& path, size_t line) {
            if (keyPathDepth(path) > kMaxDepth) {
                reader.problem(line, "key nested deeper than the " + std::to_string(kMaxDepth) +
                                         " levels the device accepts");
                return Take::Skip;
            }
            std::vector<std::u16string_view> parts = splitKeyPath(path);
            RegKey* root = rootByName(parts[0]);
            if (!root) {
                reader.problem(line, "key [" + encodeText(path) + "] is under no root");
                return Take::Skip;
            }
            size_t same = 0;
            if (!chain.empty() && chain[0] == root) {
                same = 1;
                while (same < parts.size() && same < chain.size() && sameFolded(parts[same], chain[same]->name))
                    same++;
            }
            chain.resize(same);
            if (same == 0)
                chain.push_back(root);
            for (size_t i = chain.size(); i < parts.size(); ++i) {
                RegKey* k = chain.back();
                RegKey* c = k->child(parts[i]);
                LONG error = ERROR_SUCCESS;
                if (!c && !(c = addChild(k, parts[i], error))) {
                    reader.problem(line, "the hive holds more keys than the device accepts");
                    return Take::Stop;
                }
                chain.push_back(c);
            }
            current = chain.back();
            return Take::Keep;
        };
        reader.value = [&](HiveValue&& v, size_t line) {
            if (!setValue(current, v.name, v.type, std::move(v.data))) {
                reader.problem(line, "the hive holds more values than the device accepts");
                return Take::Stop;
            }
            return Take::Keep;
        };
        readHiveText(text, reader);
        for (const std::string& p : problems)
            logDiagnostic("registry " + path_ + ": " + p);
        if (more)
            logDiagnostic("registry " + path_ + ": and " + std::to_string(more) + " more problems");
        return problems.empty() ? std::string() : problems.front();
    }

    // ------------------------------------------------ the hive's own file
    //
    // Every touch of the hive file on disk is here (its path found once, by
    // hostPath, at the load): reading it, keeping a damaged one aside,
    // replacing it, and clearing away temporaries. Each goes through its
    // folder as opened beneath the device, never through a link.

    HiveFile readHiveFile()
    {
        HiveFile f;
        int folder = openDeviceFolder(folder_, false);
        // Not blocking: a pipe in the hive's place must not hang the start.
        int fd =
            folder < 0 ? -1 : ::openat(folder, "registry", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        int openError = errno;
        if (folder >= 0)
            ::close(folder);
        if (fd < 0) {
            errno = openError;
            if (errno == ELOOP)
                logDiagnostic("registry " + path_ + ": a link, not read");
            if (errno != ENOENT) {
                f.state = HiveFile::Unreadable;
                f.error = std::string("cannot open it: ") + std::strerror(errno);
            }
            return f;
        }
        struct stat st;
        f.state = HiveFile::Read;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            f.state = HiveFile::Unreadable;
            f.error = "it is not a file";
        } else if (uint64_t(st.st_size) > kMaxHiveBytes) {
            f.state = HiveFile::TooLarge;
        } else {
            bool mapped = size_t(st.st_size) >= kMapFrom && f.text.map(fd, st);
            if (mapped) {
                fd = -1;  // the lease's now
            } else if (!f.text.read(fd, size_t(st.st_size), kMaxHiveBytes)) {
                f.state = HiveFile::Unreadable;
                f.error = std::string("cannot read it: ") + std::strerror(errno);
            } else if (f.text.size() > kMaxHiveBytes) {
                f.state = HiveFile::TooLarge;
            }
        }
        if (fd >= 0)
            ::close(fd);
        if (f.state != HiveFile::Read)
            f.text = FileBytes{};
        return f;
    }

    // Keeps the damaged hive under the first free name of registry.damaged,
    // registry.damaged.2, ...: as a second name of the same file, so the
    // hive stays in place until it is replaced, or else moved there.
    // Returns the name, or nothing with the reason in error.
    std::string keepAside(std::string& error)
    {
        int folder = openDeviceFolder(folder_, false);
        if (folder < 0) {
            error = std::strerror(errno);
            return {};
        }
        std::string kept;
        for (int n = 1; n <= 1000 && kept.empty(); ++n) {
            std::string aside = std::string("registry.damaged") + (n == 1 ? std::string() : "." + std::to_string(n));
            if (::linkat(folder, "registry", folder, aside.c_str(), 0) == 0 ||
                (errno != EEXIST && ::renameat2(folder, "registry", folder, aside.c_str(), RENAME_NOREPLACE) == 0)) {
                damagedInPlace_ = false;
                kept = folder_ + "/" + aside;
            } else if (errno != EEXIST) {
                error = std::strerror(errno);
                break;
            }
        }
        ::close(folder);
        if (kept.empty() && error.empty())
            error = "every name for it is taken";
        return kept;
    }

    bool writeHiveFile(const std::string& text, std::string& error)
    {
        int folder = openDeviceFolder(folder_, true);
        if (folder >= 0)
            ::close(folder);
        return replaceFileAtomically(path_, text.data(), text.size(), error);
    }

    // In the folder reached without links, so none is removed outside.
    void removeStaleTemporaries() { dev::removeStaleTemporaries(folder_, "registry"); }

    bool loaded_ = false;
    // The hive was read as the device wrote it: text_ holds it, and its
    // keys are built as they are asked for (built_).
    bool written_ = false;
    FileBytes text_;
    ScannedHive scan_;
    std::unordered_map<uint32_t, RegKey*> built_;
    int32_t rootSection_[kRootCount] = {-1, -1, -1, -1};
    uint32_t rootBegin_[kRootCount] = {}, rootEnd_[kRootCount] = {};
    // Saves are held (holding_), and one was asked for meanwhile (held_).
    bool holding_ = false;
    bool held_ = false;
    uint64_t valuesAdded_ = 0;
    // The hive file is damaged and not yet kept aside: nothing may replace it.
    bool damagedInPlace_ = false;
    // The hive's path leads out of the device directory: never touched.
    bool outside_ = false;
    std::string folder_, path_;
    std::unique_ptr<RegKey> roots_[kRootCount];
    std::map<uintptr_t, RegKey*> handles_;
    uintptr_t next_ = 0x1000;
    // The size of the hive's text as it would be written now (each root
    // counted), and the keys and values below the roots.
    size_t bytes_ = kHiveHeader.size() + 2;
    size_t keys_ = 0;
    size_t values_ = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

}  // namespace

void readWrittenHivesLazily(bool on) { registry().readsWritten = on; }

bool registryReadAsWritten()
{
    Registry& r = registry();
    r.ensureLoaded();
    return r.readAsWritten();
}

void resetRegistry()
{
    Registry& r = registry();
    r.reset();
}

std::vector<HiveKey> registrySnapshot()
{
    Registry& r = registry();
    r.ensureLoaded();
    return r.snapshot();
}

void holdRegistrySaves() { registry().hold(); }

void endHeldRegistrySaves() { registry().endHolding(); }

}  // namespace dev

using dev::RegKey;

namespace {

// A name the hive can hold: no line break, which its lines could not carry.
bool storableName(std::u16string_view name) { return !dev::hasLineBreak(name); }

}  // namespace

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    dev::Registry& r = dev::registry();
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    std::vector<std::u16string_view> parts = dev::splitKeyPath(subKey ? subKey : u"");
    for (std::u16string_view p : parts)
        if (!storableName(p))
            return ERROR_INVALID_PARAMETER;
    RegKey* firstNew = nullptr;
    for (std::u16string_view p : parts) {
        RegKey* c = r.findChild(k, p);
        if (!c) {
            LONG error = ERROR_SUCCESS;
            c = r.addChild(k, p, error);
            if (!c) {
                dev::logDiagnostic("registry: a key of " + dev::toUtf8(subKey) +
                                   " would take the hive beyond what the device accepts");
                if (firstNew)
                    r.removeKey(firstNew);
                return error;
            }
            if (!firstNew)
                firstNew = c;
        }
        k = c;
    }
    if (firstNew && !r.save()) {
        r.removeKey(firstNew);
        return ERROR_ACCESS_DENIED;
    }
    if (disposition)
        *disposition = firstNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = r.open(k);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    dev::Registry& r = dev::registry();
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    for (std::u16string_view p : dev::splitKeyPath(subKey ? subKey : u"")) {
        k = r.findChild(k, p);
        if (!k)
            return ERROR_FILE_NOT_FOUND;
    }
    *result = r.open(k);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, BYTE* data, LPDWORD dataSize)
{
    dev::Registry& r = dev::registry();
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    const dev::RegValue* v = k->value(valueName ? valueName : u"");
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    if (!dataSize)
        return ERROR_SUCCESS;
    DWORD needed = DWORD(v->data.size());
    if (data && *dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed)
        std::memcpy(data, v->data.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    dev::Registry& r = dev::registry();
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string name = valueName ? valueName : u"";
    if (!storableName(name))
        return ERROR_INVALID_PARAMETER;

    std::vector<BYTE> bytes(data, data + dataSize);
    std::optional<dev::RegValue> old;
    if (const dev::RegValue* v = k->value(name))
        old = *v;
    // The hive already holds exactly this: nothing to write (every start
    // sets the column defaults again).
    if (old && old->type == type && old->data == bytes)
        return ERROR_SUCCESS;
    if (!r.setValue(k, name, type, std::move(bytes))) {
        dev::logDiagnostic("registry: the value " + dev::toUtf8(name) +
                           " would take the hive beyond what the device accepts");
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (r.save())
        return ERROR_SUCCESS;
    if (old)
        r.setValue(k, name, old->type, std::move(old->data));
    else
        r.removeValue(k, name);
    return ERROR_ACCESS_DENIED;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    dev::Registry& r = dev::registry();
    r.ensureLoaded();
    RegKey* k = r.keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    std::u16string name = valueName ? valueName : u"";
    const dev::RegValue* v = k->value(name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    dev::RegValue old = *v;
    r.removeValue(k, name);
    if (r.save())
        return ERROR_SUCCESS;
    r.setValue(k, old.name, old.type, std::move(old.data));
    return ERROR_ACCESS_DENIED;
}

LONG RegCloseKey(HKEY key)
{
    dev::Registry& r = dev::registry();
    return r.close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
