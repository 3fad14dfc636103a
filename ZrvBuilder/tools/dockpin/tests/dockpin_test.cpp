// The program run as a subprocess with a temporary HOME: exit statuses, usage text, edits of the
// tile lists and settings read back with libplist, and saves that must not cost the old file.
#include <testenv.h>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace dockpintest {

using qv::test::TempDir;

const std::size_t usageBytes = 1488;

struct RunResult
{
    int status = -1000; // exit status as the shell sees it, -1000 when the program did not exit
    std::string err;
};

// Runs the program with HOME set to `home`; a non-zero `fileLimit` caps the size of any file it
// writes (as a full disk would).
RunResult runDockpin(const std::vector<std::string>& arguments, const std::string& home, rlim_t fileLimit = 0)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "HOME=", 5) != 0)
            env.emplace_back(*e);
    }
    env.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), QV_DOCKPIN);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        if (fileLimit) {
            rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    RunResult run;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.err.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

// Owns a property-list node.
class Node
{
public:
    explicit Node(plist_t node = nullptr) : _node(node) {}
    ~Node() { plist_free(_node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    Node(Node&& other) noexcept : _node(other._node) { other._node = nullptr; }
    plist_t get() const { return _node; }
    plist_t release()
    {
        plist_t node = _node;
        _node = nullptr;
        return node;
    }
    plist_t operator[](const char* key) const { return _node ? plist_dict_get_item(_node, key) : nullptr; }

private:
    plist_t _node;
};

std::string xmlOf(plist_t node)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

Node readPlist(const std::string& path)
{
    const std::string bytes = readBytes(path);
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return Node(root);
}

void writePlist(const std::string& path, plist_t root) { writeBytes(path, xmlOf(root)); }

// A tile as the Dock writes it; a null label or URL leaves that key out.
plist_t tile(const char* label, const char* url, const char* type = "file-tile")
{
    plist_t tileData = plist_new_dict();
    if (url) {
        plist_t fileData = plist_new_dict();
        plist_dict_set_item(fileData, "_CFURLString", plist_new_string(url));
        plist_dict_set_item(fileData, "_CFURLStringType", plist_new_uint(15));
        plist_dict_set_item(tileData, "file-data", fileData);
    }
    if (label)
        plist_dict_set_item(tileData, "file-label", plist_new_string(label));
    plist_t t = plist_new_dict();
    plist_dict_set_item(t, "GUID", plist_new_uint(12345));
    plist_dict_set_item(t, "tile-data", tileData);
    plist_dict_set_item(t, "tile-type", plist_new_string(type));
    return t;
}

plist_t array(std::initializer_list<plist_t> items)
{
    plist_t a = plist_new_array();
    for (plist_t item : items)
        plist_array_append_item(a, item);
    return a;
}

// The Dock's keys: autohide on, magnification off, tile size 48, and a key the tool never touches.
Node dockSettings(plist_t apps, plist_t others, bool withLargeSize = true)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "mod-count", plist_new_uint(7));
    plist_dict_set_item(root, "persistent-apps", apps);
    plist_dict_set_item(root, "persistent-others", others);
    plist_dict_set_item(root, "autohide", plist_new_bool(1));
    plist_dict_set_item(root, "magnification", plist_new_bool(0));
    plist_dict_set_item(root, "tilesize", plist_new_uint(48));
    if (withLargeSize)
        plist_dict_set_item(root, "largesize", plist_new_uint(96));
    return Node(root);
}

std::string stringOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return "<none>";
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string text(value);
    free(value);
    return text;
}

plist_t tileDataItem(plist_t t, const char* key)
{
    plist_t data = plist_dict_get_item(t, "tile-data");
    return data ? plist_dict_get_item(data, key) : nullptr;
}

// Labels of a tile list, "<none>" for a tile without one.
std::vector<std::string> labelsOf(plist_t list)
{
    std::vector<std::string> labels;
    for (uint32_t i = 0; list && i < plist_array_get_size(list); ++i)
        labels.push_back(stringOf(tileDataItem(plist_array_get_item(list, i), "file-label")));
    return labels;
}

bool boolOf(plist_t node)
{
    uint8_t value = 2;
    if (node && plist_get_node_type(node) == PLIST_BOOLEAN)
        plist_get_bool_val(node, &value);
    return value == 1;
}

int64_t intOf(plist_t node)
{
    uint64_t value = 0;
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return -999;
    plist_get_uint_val(node, &value);
    return static_cast<int64_t>(value);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// A temporary HOME with a file-mode plist "dock.plist" in it.
class DockFile : public ::testing::Test
{
protected:
    std::string home() const { return _dir.path().toStdString(); }
    std::string file() const { return home() + "/dock.plist"; }
    void write(const Node& root) { writePlist(file(), root.get()); }
    RunResult run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--plist", file()});
        return runDockpin(arguments, home());
    }

    TempDir _dir;
};

TEST_F(DockFile, UsageErrorsPrintTheUsageAndExitWith1)
{
    const std::vector<std::vector<std::string>> cases = {{},          {"--help"},    {"-a"}, {"-s", "x"}, {"--bogus"},
                                                         {"--plist"}, {"--add-app"}, {"-r"}, {"--he"}};
    const std::string usage = runDockpin({}, home()).err;
    ASSERT_EQ(usage.size(), usageBytes);
    for (const auto& arguments : cases) {
        const RunResult result = runDockpin(arguments, home());
        const std::string shown = arguments.empty() ? std::string("(none)") : arguments[0];
        EXPECT_EQ(result.status, 1) << shown;
        ASSERT_GE(result.err.size(), usageBytes) << shown;
        EXPECT_EQ(result.err.substr(result.err.size() - usageBytes), usage) << shown;
    }
    EXPECT_EQ(runDockpin({"--help"}, home()).err, usage);
    EXPECT_TRUE(folderEntries(home()).empty()) << "nothing may be written after a usage error";
}

TEST_F(DockFile, UsageTextLayout)
{
    const std::string usage = runDockpin({"--help"}, home()).err;
    const std::vector<std::string> text = lines(usage);
    ASSERT_EQ(text.size(), 31u);
    for (const std::string& line : text)
        EXPECT_EQ(line.size(), 47u) << line;
    struct Row
    {
        std::size_t line;
        const char* option;
        const char* hint;
    };
    const Row rows[] = {{1, "Usage:", ""},
                        {3, "--add-app", "/path/to/app"},
                        {4, "    --app-index", "int"},
                        {11, "--cleanup-with-path-other", "string"},
                        {23, "--relaunch (default)", ""},
                        {26, "--autohide", "1 | 0"},
                        {29, "--tile-directory-type", ""},
                        {30, "--large-size", "int"}};
    for (const Row& row : rows) {
        const std::string& line = text[row.line - 1];
        EXPECT_EQ(line.substr(0, std::strlen(row.option)), row.option) << row.line;
        if (*row.hint) {
            EXPECT_EQ(line.substr(27, std::strlen(row.hint)), row.hint) << row.line;
        }
        const std::string rest = line.substr(std::strlen(row.option));
        const std::size_t hintAt = *row.hint ? 27 - std::strlen(row.option) : rest.size();
        EXPECT_EQ(rest.substr(0, hintAt).find_first_not_of(' '), std::string::npos) << row.line;
    }
    for (std::size_t empty : {2, 9, 12, 15, 18, 21, 25, 31})
        EXPECT_EQ(text[empty - 1], std::string(47, ' ')) << empty;
}

TEST_F(DockFile, ShortGEmptiesTheApplications)
{
    write(dockSettings(array({tile("Mail", "/Applications/Mail.app"), tile(nullptr, nullptr, "spacer-tile")}),
                       array({tile("Downloads", "file:///Users/me/Downloads/")})));
    const RunResult result = run({"-g"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Node saved = readPlist(file());
    EXPECT_EQ(plist_array_get_size(saved["persistent-apps"]), 0u);
    EXPECT_EQ(labelsOf(saved["persistent-others"]), std::vector<std::string> {"Downloads"});
}

TEST_F(DockFile, OnOffSettingsTakeOnlyOneOrZero)
{
    struct Case
    {
        const char* option;
        const char* argument;
        const char* key;
        bool expected; // fixture: autohide on, magnification off
    };
    const Case cases[] = {{"--autohide", "2", "autohide", true},
                          {"--autohide", "yes", "autohide", false},
                          {"--autohide", "0", "autohide", false},
                          {"--magnification", "1", "magnification", true},
                          {"--magnification", "-1", "magnification", false},
                          {"--magnification", "1x", "magnification", true}};
    for (const Case& c : cases) {
        write(dockSettings(array({}), array({})));
        const RunResult result = run({c.option, c.argument});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(boolOf(readPlist(file())[c.key]), c.expected) << c.option << " " << c.argument;
    }
}

TEST_F(DockFile, SizesAreWrittenAsGiven)
{
    write(dockSettings(array({}), array({})));
    // The flag before and after the size: the magnified size is 64 both times.
    for (const auto& arguments :
         std::vector<std::vector<std::string>> {{"--tile-directory-type", "--large-size", "64", "--tile-size", "32"},
                                                {"--large-size", "64", "--tile-directory-type", "--tile-size", "32"}}) {
        const RunResult result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        const Node saved = readPlist(file());
        EXPECT_EQ(intOf(saved["largesize"]), 64);
        EXPECT_EQ(intOf(saved["tilesize"]), 32);
    }
}

TEST_F(DockFile, RemovalByLabelAndByPath)
{
    const std::string existing = home() + "/Volumes/Disk/Present.app";
    ASSERT_EQ(system(("mkdir -p '" + existing + "'").c_str()), 0);
    const std::string present = "file://" + existing + "/";
    const std::string gone = "file://" + home() + "/Volumes/Disk/Gone.app/";
    const std::string volumes = home() + "/Volumes/";
    const std::vector<std::string> all = {"Mail", "Mailbox", "mail", "My Mail", "Safari", "My App",
                                          "Café", "Present", "Gone", "Plain",   "<none>", "<none>"};
    auto fixture = [&] {
        return dockSettings(
            array({tile("Mail", "file:///Applications/Mail.app/"), tile("Mailbox", "file:///Applications/Mailbox.app/"),
                   tile("mail", "file:///Applications/mail.app/"),
                   tile("My Mail", "file:///Applications/My%20Mail.app/"),
                   tile("Safari", "file://localhost/Applications/Safari.app/"),
                   tile("My App", "file:///Applications/My%20App.app/"),
                   tile("Café", "file:///Applications/Caf%C3%A9.app/"), tile("Present", present.c_str()),
                   tile("Gone", gone.c_str()), tile("Plain", "/Applications/Plain.app"),
                   tile(nullptr, nullptr, "spacer-tile"), tile(nullptr, "file:///Applications/Xcode.app/")}),
            array({}));
    };
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> dropped;
    };
    const Case cases[] = {
        {{"--remove-app", "Mail"}, {"Mail", "Mailbox"}},
        {{"--remove-app", ""}, {}},
        {{"--remove-app", "Café"}, {"Café"}},
        {{"--remove-with-path-app", "/applications/safari"}, {"Safari"}},
        {{"--remove-with-path-app", "/Applications/My App"}, {"My App"}},
        {{"--remove-with-path-app", "/APPLICATIONS/CAFÉ"}, {"Café"}},
        {{"--remove-with-path-app", "/Applications/Plain"}, {"Plain"}},
        {{"--remove-with-path-app", "Applications"}, {}},
        {{"--remove-with-path-app", ""}, {}},
        {{"--cleanup-with-path-app", volumes}, {"Gone"}},
        {{"--remove-with-path-app", volumes}, {"Present", "Gone"}},
    };
    for (const Case& c : cases) {
        write(fixture());
        const RunResult result = run(c.arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> expected;
        for (const std::string& label : all) {
            if (std::find(c.dropped.begin(), c.dropped.end(), label) == c.dropped.end())
                expected.push_back(label);
        }
        const Node saved = readPlist(file());
        EXPECT_EQ(labelsOf(saved["persistent-apps"]), expected) << c.arguments[0] << " " << c.arguments[1];
    }
    // A tile without label and URL survives any removal.
    write(fixture());
    const RunResult result = run({"--remove-with-path-app", "/", "--remove-app", "<"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Node saved = readPlist(file());
    ASSERT_EQ(labelsOf(saved["persistent-apps"]), std::vector<std::string> {"<none>"});
    EXPECT_EQ(stringOf(plist_dict_get_item(plist_array_get_item(saved["persistent-apps"], 0), "tile-type")),
              "spacer-tile");
}

TEST_F(DockFile, OtherListHasItsOwnRemovals)
{
    write(dockSettings(
        array({tile("Docs", "file:///Users/me/Docs/")}),
        array({tile("Docs", "file:///Users/me/Docs/"), tile("Downloads", "file:///Users/me/Downloads/")})));
    const RunResult result = run({"--remove-other", "Docs", "--remove-with-path-other", "/users/me/down"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Node saved = readPlist(file());
    EXPECT_EQ(plist_array_get_size(saved["persistent-others"]), 0u);
    EXPECT_EQ(labelsOf(saved["persistent-apps"]), std::vector<std::string> {"Docs"});
}

TEST_F(DockFile, AddingAtAnIndex)
{
    struct Case
    {
        const char* index;
        std::size_t position;
    };
    const Case cases[] = {{"0", 0}, {"2", 2}, {"5", 5}, {"99", 5}, {"-1", 5}, {"-5", 5}};
    for (const Case& c : cases) {
        write(dockSettings(array({tile("A", "/a"), tile("B", "/b"), tile("C", "/c"), tile("D", "/d"), tile("E", "/e")}),
                           array({})));
        const RunResult result =
            run({"--add-app", "/Applications/Foo.app", "--app-index", c.index, "--app-label", "Foo"});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<std::string> labels = labelsOf(readPlist(file())["persistent-apps"]);
        ASSERT_EQ(labels.size(), 6u) << c.index;
        EXPECT_EQ(labels[c.position], "Foo") << c.index;
    }
}

TEST_F(DockFile, AddedTileRecords)
{
    write(dockSettings(array({tile("A", "/a")}), array({tile("B", "/b")})));
    const RunResult result = run({"--add-app", "/Applications/Foo.app", "--add-other", "/Users/me/Folder",
                                  "--other-label", "Folder", "--other-index", "0", "--tile-directory-type"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Node saved = readPlist(file());
    plist_t app = plist_array_get_item(saved["persistent-apps"], 1);
    plist_t fileData = tileDataItem(app, "file-data");
    EXPECT_EQ(stringOf(plist_dict_get_item(fileData, "_CFURLString")), "/Applications/Foo.app");
    EXPECT_EQ(intOf(plist_dict_get_item(fileData, "_CFURLStringType")), 0);
    EXPECT_EQ(tileDataItem(app, "file-label"), nullptr);
    EXPECT_EQ(stringOf(plist_dict_get_item(app, "tile-type")), "file-tile");
    EXPECT_EQ(plist_dict_get_size(app), 2u);

    plist_t other = plist_array_get_item(saved["persistent-others"], 0);
    EXPECT_EQ(stringOf(tileDataItem(other, "file-label")), "Folder");
    EXPECT_EQ(stringOf(plist_dict_get_item(other, "tile-type")), "directory-tile");
    EXPECT_EQ(labelsOf(saved["persistent-others"]), (std::vector<std::string> {"Folder", "B"}));
}

// Other readers of property lists take the saved file: Python's plistlib here.
TEST_F(DockFile, SavedFileReadsInPlistlib)
{
    write(dockSettings(array({tile("Mail", "file:///Applications/Mail.app/")}), array({})));
    const RunResult result = run({"--add-app", "/Applications/Foo.app", "--app-label", "Foo"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string command =
        "python3 -c \"import plistlib, sys; d = plistlib.load(open(sys.argv[1], 'rb')); "
        "t = d['persistent-apps'][-1]['tile-data']; "
        "print(t['file-label'], t['file-data']['_CFURLString'], len(d['persistent-apps']))\" '" +
        file() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_STREQ(line, "Foo /Applications/Foo.app 2\n");
}

TEST_F(DockFile, AddedThenRemovedInOneRun)
{
    write(dockSettings(array({tile("A", "/a")}), array({})));
    RunResult result = run({"--remove-app", "Foo", "--add-app", "/Applications/Foo.app", "--app-label", "Foo"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(labelsOf(readPlist(file())["persistent-apps"]), std::vector<std::string> {"A"});

    result = run({"--remove-app", "Foo", "--add-app", "/Applications/Foo.app"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(labelsOf(readPlist(file())["persistent-apps"]), (std::vector<std::string> {"A", "<none>"}));
}

TEST_F(DockFile, FileModeAddsNoKeyAndNeverRelaunches)
{
    write(dockSettings(array({}), array({}), false));
    const RunResult result = run({"--large-size", "64", "--relaunch", "--tile-size", "40"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Node saved = readPlist(file());
    EXPECT_EQ(saved["largesize"], nullptr);
    EXPECT_EQ(intOf(saved["tilesize"]), 40);
    EXPECT_EQ(result.err.find("relaunch"), std::string::npos) << result.err;
    EXPECT_FALSE(folderEntries(home() + "/Library").size()) << "file mode leaves the preferences alone";
}

TEST_F(DockFile, Utf8TextsAndRefusedBytes)
{
    write(dockSettings(array({}), array({})));
    RunResult result = run({"--add-app", "/Applications/Café.app", "--app-label", "Café ☕"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Node saved = readPlist(file());
    plist_t app = plist_array_get_item(saved["persistent-apps"], 0);
    EXPECT_EQ(stringOf(tileDataItem(app, "file-label")), "Café ☕");

    const std::string before = readBytes(file());
    for (const char* bad : {"Caf\xe9",
                            "A\x01"
                            "B",
                            "\xed\xa0\x80"}) {
        result = run({"--add-app", "/Applications/X.app", "--app-label", bad});
        EXPECT_EQ(result.status, 255);
        EXPECT_NE(result.err.find("UTF-8"), std::string::npos) << result.err;
        EXPECT_EQ(readBytes(file()), before);
    }
}

TEST_F(DockFile, FailedWriteKeepsTheOldFile)
{
    Node big = dockSettings(array({}), array({}));
    for (int i = 0; i < 200; ++i)
        plist_array_append_item(big["persistent-apps"], tile("Application", "file:///Applications/Application.app/"));
    write(big);
    const std::string before = readBytes(file());
    ASSERT_GT(before.size(), 8192u);
    const RunResult result = runDockpin({"--plist", file(), "--add-app", "/Applications/Foo.app"}, home(), 4096);
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.err.find("Unable to save Dock modifications"), std::string::npos) << result.err;
    EXPECT_EQ(readBytes(file()), before);
    EXPECT_EQ(folderEntries(home()), std::vector<std::string> {"dock.plist"});
}

const std::string plistHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

// A Dock file with one application tile, its label key and label text written as given.
std::string dockText(const std::string& label, const std::string& labelKey = "file-label")
{
    return plistHeader +
           "<dict>\n<key>persistent-apps</key>\n<array>\n<dict>\n<key>tile-data</key>\n<dict>\n"
           "<key>file-data</key>\n<dict>\n<key>_CFURLString</key>\n"
           "<string>file:///Applications/Foo.app/</string>\n<key>_CFURLStringType</key>\n"
           "<integer>15</integer>\n</dict>\n<key>" +
           labelKey + "</key>\n<string>" + label +
           "</string>\n</dict>\n<key>tile-type</key>\n<string>file-tile</string>\n</dict>\n</array>\n"
           "<key>persistent-others</key>\n<array/>\n</dict>\n</plist>\n";
}

// `levels` arrays, each opened with `inner` right after its tag, under the key persistent-apps.
std::string nestedText(int levels, const std::string& inner)
{
    std::string text = plistHeader + "<dict><key>persistent-apps</key>";
    for (int i = 0; i < levels; ++i)
        text += "<array>" + inner;
    for (int i = 0; i < levels; ++i)
        text += "</array>";
    return text + "</dict></plist>\n";
}

TEST_F(DockFile, UnreadableFilesAreLeftAlone)
{
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<array>";
    const std::string& header = plistHeader;
    static const char binary[] = "bplist00\xd1\x01\x02\x00\xff\xfe\x80junk";
    const std::pair<const char*, std::string> cases[] = {
        {"JSON", "{\"persistent-apps\": [], \"autohide\": true}\n"},
        {"binary garbage", std::string(binary, sizeof binary - 1)},
        {"array root", header + "<array><string>x</string></array>\n</plist>\n"},
        {"empty", ""},
        {"deep nesting", header + "<dict><key>persistent-apps</key>" + deep + "</dict></plist>\n"},
        // Characters XML 1.0 cannot hold, raw or as references the parser decodes.
        {"NUL in a string", dockText(std::string("Fo\0o", 4))},
        {"NUL in a key", dockText("Foo", std::string("file-\0label", 11))},
        {"control character", dockText("Fo\x01o")},
        {"form feed", dockText("Fo\fo")},
        {"not UTF-8", dockText("Caf\xe9")},
        {"UTF-8 surrogate", dockText("\xed\xa0\x80")},
        {"U+FFFE", dockText("\xef\xbf\xbe")},
        {"reference to a control character", dockText("Fo&#1;o")},
        {"hexadecimal reference", dockText("Fo&#x1F;o")},
        {"reference with a blank", dockText("Fo&# 1;o")},
        // Closing tags the parser skips close nothing: each level below is one more array.
        {"nesting behind comments", nestedText(30000, "<!--</array>-->")},
        {"nesting behind CDATA sections", nestedText(30000, "<string><![CDATA[</array>]]></string>")},
        {"nesting behind comments in values", nestedText(30000, "<string>x<!--</array>--></string>")},
        {"nesting behind processing instructions", nestedText(30000, "<?x </array>?>")},
        {"nesting behind quoted instructions", nestedText(30000, "<?x \"?></array>\"?>")},
        {"nesting behind a bare instruction", nestedText(30000, "<?>")},
        {"nesting behind DOCTYPE subsets", nestedText(30000, "<!DOCTYPE x [</array>]>")},
        {"nesting behind quoted attributes", nestedText(30000, "<string a=\"></array>\">x</string>")},
    };
    for (const auto& c : cases) {
        writeBytes(file(), c.second);
        const RunResult result = run({"--remove-all-apps"});
        EXPECT_EQ(result.status, 255) << c.first;
        EXPECT_NE(result.err.find("Log: [Failed to read plist file]"), std::string::npos) << c.first << result.err;
        EXPECT_EQ(readBytes(file()), c.second) << c.first;
        EXPECT_EQ(folderEntries(home()), std::vector<std::string> {"dock.plist"}) << c.first;
    }
    unlink(file().c_str());
    const RunResult missing = run({"--remove-all-apps"});
    EXPECT_EQ(missing.status, 255);
    EXPECT_TRUE(folderEntries(home()).empty());
}

TEST_F(DockFile, MarkupTheParserSkipsStillReads)
{
    const struct
    {
        std::string text;
        const char* label; // of the file's tile once saved; null: the tile list is nested
    } cases[] = {
        {dockText("Caf&#233; &#x2615; &amp; <![CDATA[<b>]]>"), "Café ☕ & <b>"},
        {dockText("Foo<!-- </array></dict> -->"), "Foo"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" "
         "\"http://example.com/PropertyList-1.0.dtd\">\n<!-- written by hand -->\n" +
             dockText("Foo").substr(plistHeader.find("<plist")),
         "Foo"},
        {nestedText(60, "<!--</array>--><?x?>"), nullptr},
    };
    for (const auto& c : cases) {
        writeBytes(file(), c.text);
        const RunResult result = run({"--add-app", "/Applications/Bar.app"});
        EXPECT_EQ(result.status, 0) << c.text.substr(0, 300) << result.err;
        if (c.label) {
            const Node saved = readPlist(file());
            const std::vector<std::string> labels = labelsOf(saved["persistent-apps"]);
            ASSERT_EQ(labels.size(), 2u) << c.text.substr(0, 300);
            EXPECT_EQ(labels[0], c.label);
        }
    }
}

// Preference mode: the domain's store under the temporary HOME.
class DockPreferences : public DockFile
{
protected:
    std::string store() const { return home() + "/Library/Preferences/com.apple.dock.plist"; }
    void writeStore(const Node& root)
    {
        ASSERT_EQ(system(("mkdir -p '" + home() + "/Library/Preferences'").c_str()), 0);
        writePlist(store(), root.get());
    }
};

TEST_F(DockPreferences, LoneArgumentWritesTheSettingsBackUnchanged)
{
    writeStore(dockSettings(array({tile("Mail", "file:///Applications/Mail.app/"), tile(nullptr, nullptr)}),
                            array({tile("Downloads", "file:///Users/me/Downloads/")})));
    const std::string before = xmlOf(readPlist(store()).get());
    const RunResult result = runDockpin({"anything"}, home());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(xmlOf(readPlist(store()).get()), before);
    EXPECT_NE(result.err.find("Dock relaunch not available"), std::string::npos) << result.err;

    const RunResult quiet = runDockpin({"--no-relaunch", "anything"}, home());
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("relaunch"), std::string::npos) << quiet.err;
}

TEST_F(DockPreferences, AllSixKeysAreWritten)
{
    Node settings = dockSettings(array({}), array({}), false);
    plist_dict_set_item(settings.get(), "tilesize", plist_new_real(36.7));
    writeStore(settings);
    const RunResult result = runDockpin({"--no-relaunch", "--add-app", "/Applications/Foo.app"}, home());
    ASSERT_EQ(result.status, 0) << result.err;
    const Node saved = readPlist(store());
    EXPECT_EQ(intOf(saved["largesize"]), 0);
    EXPECT_EQ(intOf(saved["tilesize"]), 36);
    EXPECT_EQ(intOf(saved["mod-count"]), 7);
    EXPECT_TRUE(boolOf(saved["autohide"]));
    EXPECT_EQ(labelsOf(saved["persistent-apps"]), std::vector<std::string> {"<none>"});
}

TEST_F(DockPreferences, FirstSaveCreatesTheStore)
{
    const RunResult result = runDockpin({"--no-relaunch", "--autohide", "1"}, home());
    ASSERT_EQ(result.status, 0) << result.err;
    const Node saved = readPlist(store());
    ASSERT_NE(saved.get(), nullptr);
    EXPECT_TRUE(boolOf(saved["autohide"]));
    EXPECT_FALSE(boolOf(saved["magnification"]));
    EXPECT_EQ(intOf(saved["tilesize"]), 0);
    EXPECT_EQ(plist_array_get_size(saved["persistent-apps"]), 0u);
    EXPECT_EQ(plist_array_get_size(saved["persistent-others"]), 0u);
}

TEST_F(DockPreferences, UnreadableStoreIsNeverReplaced)
{
    ASSERT_EQ(system(("mkdir -p '" + home() + "/Library/Preferences'").c_str()), 0);
    const std::string json = "{\"autohide\": true}\n";
    writeBytes(store(), json);
    const RunResult result = runDockpin({"--no-relaunch", "--autohide", "0"}, home());
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.err.find("Unable to save Dock modifications"), std::string::npos) << result.err;
    EXPECT_EQ(readBytes(store()), json);
}

} // namespace dockpintest
