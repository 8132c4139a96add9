// The Debian package that cpack makes from this build tree, taken apart with
// dpkg-deb and checked with the desktops' own validators.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"
#include "tavlora_version.h"
#include "xdg_test_tree.h"

using tavlora::testing::CommandResult;
using tavlora::testing::RunCommand;
using ::testing::Contains;
using ::testing::HasSubstr;
namespace fsys = std::filesystem;

namespace {

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Blank text has no first character to keep, and the length below would be computed from npos.
    // For " 1.2\n" first is 1 and last is 3, so 3 characters are kept.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A file that cannot be opened gives an empty string, so the caller's check of the content fails
// instead of this function.
std::string ReadAll(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A final line break adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Package names of a Depends field, every alternative of "a | b" included.
std::set<std::string> DependedPackages(const std::string& depends) {
    std::set<std::string> names;
    std::string entry;
    std::istringstream in(depends);
    while (std::getline(in, entry, ',')) {
        std::istringstream alternatives(entry);
        for (std::string alternative; std::getline(alternatives, alternative, '|');) {
            const std::string name = Trimmed(alternative);
            // Drops the version condition: "libc6 (>= 2.34)" becomes "libc6". A name without one
            // has no blank or bracket, and npos then keeps it whole.
            names.insert(name.substr(0, name.find_first_of(" (")));
        }
    }
    return names;
}

// The keys of a desktop file's [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntry(const fsys::path& file) {
    std::map<std::string, std::string> keys;
    bool in_entry = false;
    for (const std::string& line : Lines(ReadAll(file))) {
        if (line.starts_with('[')) {
            // Any other group header switches collecting off, so a Name or Exec key of a later
            // group cannot replace the main entry's.
            in_entry = line == "[Desktop Entry]";
        } else if (in_entry && line.find('=') != std::string::npos) {
            // Split at the first equals sign only, so the value may contain more of them.
            keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
    }
    return keys;
}

// The Debian packages that own `libraries`, by library. With /usr merged,
// ldd and dpkg may name the same file with and without the /usr prefix, so
// both names are asked, in one dpkg call (each call reads dpkg's database).
std::map<std::string, std::string> OwningPackages(const std::set<std::string>& libraries) {
    // The exit status is not looked at, because dpkg reports failure as soon as one name is
    // unknown and of each pair usually one is. What counts is whether a library ends up with an
    // owner.
    std::vector<std::string> command = {"dpkg", "-S"};
    for (const std::string& library : libraries) {
        command.push_back(library);
        // Cutting 4 characters removes "/usr" and keeps the slash: "/usr/lib/x" is also asked as
        // "/lib/x", and the other way round.
        command.push_back(library.starts_with("/usr/") ? library.substr(4) : "/usr" + library);
    }
    std::map<std::string, std::string> owners;  // "libqt6core6:amd64: /usr/lib/.../libQt6Core.so.6"
    for (const std::string& line : Lines(RunCommand(command).output)) {
        // A colon alone would match the one before the architecture, as in "libqt6core6:amd64", so
        // the slash of the path is part of the separator.
        const std::size_t separator = line.find(": /");
        if (separator == std::string::npos) continue;
        // Ends the name at the architecture, or at a comma when several packages share the path;
        // the first one is then kept.
        const std::string package = line.substr(0, line.find_first_of(":,"));
        const std::string path = line.substr(separator + 2);
        // Stored under both spellings, so the lookup succeeds whichever one ldd printed.
        owners[path] = package;
        owners[path.starts_with("/usr/") ? path.substr(4) : "/usr" + path] = package;
    }
    return owners;
}

// The package is made and unpacked once for the suite, and the tests share the paths in static
// members. They only read the unpacked tree, so their order does not matter. A failed ASSERT in
// the suite's setup leaves root_ empty or without a folder, which SetUp then reports in each test.
class DebianPackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fsys::temp_directory_path() / "tavlora-deb-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string. scratch_ is
        // set only after success, and the teardown removes nothing while it is empty.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        const CommandResult architecture = RunCommand({"dpkg", "--print-architecture"});
        ASSERT_EQ(architecture.status, 0);
        // dpkg's output ends in a line break, which must not get into the name. On amd64 the name
        // ends in "_amd64.deb".
        const std::string file_name = "tavlora_" TAVLORA_VERSION "_" + Trimmed(architecture.output) + ".deb";

        // CI checks the very file that `cpack --preset deb` left in this
        // folder, the one a user installs; otherwise the package is made here.
        if (const char* made_in = std::getenv("TAVLORA_PACKAGE_DIR")) {
            // Outside the scratch folder, so the teardown leaves this package where it is.
            package_ = fsys::path(made_in) / file_name;
            ASSERT_TRUE(fsys::is_regular_file(package_)) << "no " << package_;
        } else {
            const CommandResult packed = RunCommand({TAVLORA_CPACK_COMMAND, "--config", TAVLORA_CPACK_CONFIG, "-G",
                                                     "DEB", "-B", (scratch_ / "out").string()});
            ASSERT_EQ(packed.status, 0) << packed.output;
            package_ = scratch_ / "out" / file_name;
            ASSERT_TRUE(fsys::is_regular_file(package_)) << "no " << package_ << " in\n" << packed.output;
        }

        root_ = scratch_ / "root";
        const CommandResult extracted = RunCommand({"dpkg-deb", "-x", package_.string(), root_.string()});
        ASSERT_EQ(extracted.status, 0) << extracted.output;
    }

    static void TearDownTestSuite() {
        if (!scratch_.empty()) fsys::remove_all(scratch_);
    }

    void SetUp() override {
        ASSERT_TRUE(fsys::is_directory(root_)) << "the package was not made";
    }

    static std::string Field(const std::string& name) {
        // Asks for a single field, so dpkg-deb prints the bare value without the field's name.
        const CommandResult field = RunCommand({"dpkg-deb", "-f", package_.string(), name});
        // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns a string.
        EXPECT_EQ(field.status, 0) << name;
        return Trimmed(field.output);
    }

    static inline fsys::path scratch_, package_, root_;
};

TEST_F(DebianPackageTest, ControlFieldsNameThisVersion) {
    EXPECT_EQ(Field("Package"), "tavlora");
    EXPECT_EQ(Field("Version"), TAVLORA_VERSION);
    EXPECT_EQ(Field("Section"), "graphics");
    EXPECT_THAT(Field("Maintainer"), HasSubstr("@"));
    EXPECT_THAT(Field("Homepage"), HasSubstr("tavlora.example"));
    EXPECT_THAT(Field("Description"), HasSubstr("tavlora-join"));
}

TEST_F(DebianPackageTest, HoldsThePrograms) {
    std::set<std::string> files;
    for (const auto& entry : fsys::recursive_directory_iterator(root_)) {
        // Links count as files here. The paths are made relative to the unpacked root, so they
        // compare with the installed layout.
        if (!entry.is_directory()) files.insert(fsys::relative(entry.path(), root_).string());
    }
    const std::set<std::string> expected = {
        "usr/bin/tavlora",
        "usr/bin/tavlora-join",
        "usr/share/applications/tavlora.desktop",
        "usr/share/icons/hicolor/128x128/apps/tavlora.png",
        "usr/share/icons/hicolor/scalable/apps/tavlora.svg",
        "usr/share/metainfo/example.tavlora.tavlora.metainfo.xml",
    };
    // Compared as whole sets, so a file too many fails as well as one too few.
    EXPECT_EQ(files, expected);
    for (const char* program : {"usr/bin/tavlora", "usr/bin/tavlora-join"}) {
        // Checks the bit for users who are neither the owner nor in the group, as an installed
        // program must run for everyone.
        EXPECT_NE(fsys::status(root_ / program).permissions() & fsys::perms::others_exec, fsys::perms::none)
            << program;
    }

    // Stripped, and still a working program.
    const CommandResult version = RunCommand({(root_ / "usr/bin/tavlora-join").string(), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "tavlora-join " TAVLORA_VERSION "\n");
}

TEST_F(DebianPackageTest, DependsOnEveryLibraryOfTheProgramsAndOnTheFonts) {
    const std::set<std::string> depends = DependedPackages(Field("Depends"));
    std::map<std::string, std::string> needs;  // library file -> the program that needs it
    for (const char* program : {"usr/bin/tavlora", "usr/bin/tavlora-join"}) {
        const std::string path = (root_ / program).string();
        // objdump lists only the libraries a program names itself, but without their paths; ldd
        // gives paths, but for indirect libraries too. Joined by soname, they give the files of
        // the direct needs, whose packages Depends must name.
        const CommandResult headers = RunCommand({"objdump", "-p", path});
        const CommandResult resolved = RunCommand({"ldd", path});
        ASSERT_EQ(headers.status, 0) << headers.output;
        ASSERT_EQ(resolved.status, 0) << resolved.output;

        std::map<std::string, std::string> library_paths;  // soname -> file, as the loader finds it
        for (const std::string& line : Lines(resolved.output)) {
            std::istringstream words(line);
            std::string soname, arrow, file;
            // Takes lines such as "libx.so.1 => /lib/libx.so.1 (0x...)"; lines without an arrow,
            // like the loader's own, are passed over. For "libx.so.1 => not found" the file
            // becomes "not", which no package owns, so the test fails further down.
            if (words >> soname >> arrow >> file && arrow == "=>") library_paths[soname] = file;
        }
        int needed = 0;
        for (const std::string& line : Lines(headers.output)) {
            std::istringstream words(line);
            std::string tag, soname;
            // The other header lines have a different first word or fewer than two words.
            if (!(words >> tag >> soname) || tag != "NEEDED") continue;
            ++needed;
            ASSERT_TRUE(library_paths.contains(soname)) << program << " needs " << soname << ", ldd:\n"
                                                       << resolved.output;
            // A library that both programs need keeps the later one; the program is used in
            // messages only.
            needs[library_paths[soname]] = program;
        }
        // Without this, output that could not be parsed would leave nothing to check and the test
        // would pass.
        EXPECT_GT(needed, 0) << program;
    }
    std::set<std::string> libraries;
    for (const auto& [library, program] : needs) libraries.insert(library);
    const std::map<std::string, std::string> owners = OwningPackages(libraries);
    for (const auto& [library, program] : needs) {
        // Stops here with a message, since at() below would throw for an unknown library.
        ASSERT_TRUE(owners.contains(library)) << "no package owns " << library;
        EXPECT_THAT(depends, Contains(owners.at(library))) << program << " needs " << library;
    }

    // The fonts are loaded by name or path, which dpkg-shlibdeps cannot see:
    // Wine's Tahoma (src/qt/main_window/layout_font.cpp) and Liberation Sans.
    const std::map<std::string, std::string> fonts = {
        {"fonts-wine", "/usr/share/wine/fonts/tahoma.ttf"},
        {"fonts-liberation2", "LiberationSans-Regular.ttf"},
    };
    for (const auto& [package, file] : fonts) {
        EXPECT_THAT(depends, Contains(package));
        // The status needs no check of its own: if the package is not installed, the listing lacks
        // the file and the expectation fails.
        const CommandResult listing = RunCommand({"dpkg", "-L", package});
        EXPECT_THAT(listing.output, HasSubstr(file)) << package;
    }
}

TEST_F(DebianPackageTest, MenuEntryValidatesAndNamesInstalledFiles) {
    const fsys::path desktop = root_ / "usr/share/applications/tavlora.desktop";
    const CommandResult valid = RunCommand({"desktop-file-validate", desktop.string()});
    EXPECT_EQ(valid.status, 0) << valid.output;
    // The validator can print warnings or hints and still exit with 0, so the output must be empty
    // as well.
    EXPECT_EQ(Trimmed(valid.output), "") << "warnings or hints";

    // Not const, because operator[] adds an empty value for an absent key; a key left out then
    // fails its comparison instead of throwing.
    std::map<std::string, std::string> entry = DesktopEntry(desktop);
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "Tavlora");
    EXPECT_THAT(entry["Categories"], HasSubstr("Graphics;"));
    // Offered for folders, which it takes as arguments.
    EXPECT_EQ(entry["MimeType"], "inode/directory;");
    EXPECT_EQ(entry["Exec"], "tavlora %F");
    // "tavlora %F" gives "tavlora", the file that must exist in usr/bin.
    const std::string program = entry["Exec"].substr(0, entry["Exec"].find(' '));
    EXPECT_TRUE(fsys::is_regular_file(root_ / "usr/bin" / program)) << entry["Exec"];
    // With an empty name the loop would look for files called ".svg" and ".png".
    ASSERT_FALSE(entry["Icon"].empty());
    for (const char* icon : {"usr/share/icons/hicolor/scalable/apps/", "usr/share/icons/hicolor/128x128/apps/"}) {
        const fsys::path folder = root_ / icon;
        // The entry names its icon without an extension, so either format counts in each of the
        // two folders.
        const bool found = fsys::exists(folder / (entry["Icon"] + ".svg")) || fsys::exists(folder / (entry["Icon"] + ".png"));
        EXPECT_TRUE(found) << "no icon " << entry["Icon"] << " in " << icon;
    }
}

// What a file manager offers under "Open With" for a folder: the programs
// that the MIME database's index of desktop entries registers for
// inode/directory, asked of GIO (as GNOME's and other GTK file managers do)
// in a throwaway home that holds the package's entry alone.
TEST_F(DebianPackageTest, FileManagersOfferTheWindowForFolders) {
    const std::string missing = tavlora::testing::XdgTestTree::MissingFromTheSystem();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
    tavlora::testing::XdgTestTree tree;
    // Starts from an empty environment, so only the variables added below reach gio and the
    // desktop of whoever runs the test has no influence.
    std::vector<std::string> gio = {"env", "-i"};
    for (const std::string& variable : tree.Environment(tavlora::testing::XdgTestTree::Mode::Isolated)) {
        // GIO leaves out an entry whose program is not on the PATH: the
        // package's own programs are, as once it is installed.
        gio.push_back(variable.starts_with("PATH=") ? "PATH=" + (root_ / "usr/bin").string() + ":/usr/bin:/bin"
                                                    : variable);
    }
    // Must follow the variables: env takes the first word that is not an assignment as the program
    // to run.
    gio.insert(gio.end(), {"gio", "mime", "inode/directory"});
    // The control run: were the entry already visible from elsewhere, the check at the end would
    // prove nothing.
    const CommandResult before = RunCommand(gio);
    EXPECT_THAT(before.output, ::testing::Not(HasSubstr("tavlora.desktop"))) << "the home is not empty";

    // Installed as the package installs it, the index rebuilt as its trigger does.
    const fsys::path applications = tree.root() / "data/applications";
    // Throws if the target folder does not exist or already holds the entry, so the tree has to
    // provide an applications folder without it.
    fsys::copy_file(root_ / "usr/share/applications/tavlora.desktop", applications / "tavlora.desktop");
    // Writes mimeinfo.cache beside the entry. The next check reads it directly, which separates a
    // bad index from a problem in GIO's lookup.
    const CommandResult indexed = RunCommand({"update-desktop-database", "-q", applications.string()});
    ASSERT_EQ(indexed.status, 0) << indexed.output;
    EXPECT_THAT(ReadAll(applications / "mimeinfo.cache"), HasSubstr("inode/directory=tavlora.desktop;"));

    const CommandResult after = RunCommand(gio);
    ASSERT_EQ(after.status, 0) << after.output;
    // The heading is part of the match, so the entry must come first in the registered list;
    // appearing elsewhere in the output is not enough.
    EXPECT_THAT(after.output, HasSubstr("Registered applications:\n\ttavlora.desktop\n")) << after.output;
}

TEST_F(DebianPackageTest, MetainfoValidatesAndDescribesThisRelease) {
    const fsys::path metainfo = root_ / "usr/share/metainfo/example.tavlora.tavlora.metainfo.xml";
    // Without network access the validator does not try to fetch the addresses in the file, so the
    // result does not depend on a connection.
    const CommandResult valid = RunCommand({"appstreamcli", "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(valid.status, 0) << valid.output;

    const std::string text = ReadAll(metainfo);
    EXPECT_THAT(text, HasSubstr("<id>example.tavlora.tavlora</id>"));
    EXPECT_THAT(text, HasSubstr("<launchable type=\"desktop-id\">tavlora.desktop</launchable>"));
    // The pattern ends after the version's closing quote, so more attributes may follow in the
    // tag. The quote keeps a longer version that merely begins the same from matching.
    EXPECT_THAT(text, HasSubstr("<release version=\"" TAVLORA_VERSION "\""));
    EXPECT_THAT(text, HasSubstr("<image>https://www.tavlora.example/"));
    EXPECT_THAT(text, HasSubstr("<binary>tavlora-join</binary>"));
}

}  // namespace
