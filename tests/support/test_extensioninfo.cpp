/*
 * Checks how a web address becomes a program start through the file associations of Windows. An
 * extension leads to a per-user entry and a class entry, these name other class keys, and a verb
 * below such a key holds a command. The command is split into a program and parameters with the
 * address put in, and the shell gets both. Icons are found along a similar path and fall back on
 * the command's program. Registry, environment and shell are in-memory fakes, and several tests
 * also ask the registry fake whether every key that was opened has been closed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "support/extensioninfo.h"

using namespace tavlora;
using tavlora::testing::FakeEnvironment;
using tavlora::testing::FakeRegistry;
using tavlora::testing::FakeShell;

namespace {

constexpr RegistryRoot kClasses = RegistryRoot::ClassesRoot;
constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;
// The user's own choices for ".htm" are kept under the current user, apart from the ".htm" key of
// the classes root, so the tests can set or remove either one alone.
const std::string kUserHtm = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.htm";
const std::string kPage = "http://www.tavlora.example/p.htm";

// The files are chosen to show the search order: "sys.exe" is only in the system folder, "win.exe"
// only in the Windows folder and "both.exe" in both. "gone.exe" is left out on purpose, as the
// name that is found nowhere.
FakeEnvironment MakeEnvironment() {
    FakeEnvironment env;
    env.SetVariable("ProgramFiles", "C:\\Program Files");
    env.SetVariable("SystemRoot", "C:\\Windows");
    env.AddFile("C:\\Windows\\system32\\sys.exe");
    env.AddFile("C:\\Windows\\both.exe");
    env.AddFile("C:\\Windows\\system32\\both.exe");
    env.AddFile("C:\\Windows\\win.exe");
    return env;
}

// A class key whose "open" verb runs `command`.
void AddOpenCommand(FakeRegistry& registry, const std::string& name, const std::string& command,
                    const std::string& verb = "open") {
    // SetText creates every key above the command as well, so the shell key exists afterwards but
    // has no default value unless a test sets one.
    registry.SetText(kClasses, name + "\\shell\\" + verb + "\\command", "", command);
}

}  // namespace

// The program ends at ".exe" in either case, and the rest becomes the parameters, with the target
// in place of the first placeholder and later placeholders dropped. Parameters without a
// placeholder get the target added in quotes, so "-nohome" becomes -nohome "target"; with no
// parameters at all the target stands alone, without quotes.
TEST(BuildHandlerCall, SplitsOpenCommands) {
    struct Case {
        std::string command;
        std::string target;
        std::string program;
        std::string parameters;
    };
    const std::string T = kPage;
    // An empty program does not always mean empty parameters: "gone.exe %1" finds no file but
    // still yields the target, while "gone.exe" alone yields nothing. In "b.exe2" the ".exe" does
    // not end the name, so both parts are empty.
    const Case cases[] = {
        {R"("C:\Program Files\B\b.exe" -url "%1")", T, R"(C:\Program Files\B\b.exe)", "-url \"" + T + "\""},
        {R"(C:\B\b.exe %1)", T, R"(C:\B\b.exe)", T},
        {R"("C:\B\b.exe")", T, R"(C:\B\b.exe)", T},
        {R"(C:\B\b.exe)", T, R"(C:\B\b.exe)", T},
        {R"("C:\B\b.exe" -nohome)", T, R"(C:\B\b.exe)", "-nohome \"" + T + "\""},
        {R"("C:\B\b.exe" -a %1 -b)", T, R"(C:\B\b.exe)", "-a " + T + " -b"},
        {R"("C:\B\b.exe" "%1" %*)", T, R"(C:\B\b.exe)", "\"" + T + "\""},
        // The second placeholder goes with both of its quotes.
        {R"("C:\B\b.exe" "%1" "%2")", T, R"(C:\B\b.exe)", "\"" + T + "\""},
        // The first placeholder is removed up to the next quote.
        {R"("C:\B\b.exe" %1 -x "y")", T, R"(C:\B\b.exe)", T + "\"y\""},
        {R"(C:\B\b.exe2 %1)", T, "", ""},
        // Further cases.
        {R"(C:\B\B.EXE %1)", T, R"(C:\B\B.EXE)", T},
        {R"("C:\B\b.exe"  %1  )", T, R"(C:\B\b.exe)", T},
        {R"("C:\B\b.exe" -url %1)", T, R"(C:\B\b.exe)", "-url " + T},
        {R"("C:\B\b.exe" %1 "%2")", T, R"(C:\B\b.exe)", T},
        {R"("%ProgramFiles%\B\b.exe" %1)", T, R"(C:\Program Files\B\b.exe)", T},
        {R"(  C:\B\b.exe %1  )", T, R"(C:\B\b.exe)", T},
        // No folder: the system folder, then the Windows folder, else nothing.
        {R"(sys.exe %1)", T, R"(C:\Windows\system32\sys.exe)", T},
        {R"(both.exe %1)", T, R"(C:\Windows\system32\both.exe)", T},
        {R"(win.exe %1)", T, R"(C:\Windows\win.exe)", T},
        {R"("win.exe" -new %1)", T, R"(C:\Windows\win.exe)", "-new " + T},
        {R"(gone.exe %1)", T, "", T},
        {R"(gone.exe)", T, "", ""},
        // Targets are inserted whole: quotes doubled only where the command
        // has no placeholder, and a "|" or "%" in them is no placeholder.
        {R"("C:\B\b.exe" -nohome)", "a\"b", R"(C:\B\b.exe)", R"(-nohome "a""b")"},
        {R"("C:\B\b.exe" "%1" %*)", "a|b%1", R"(C:\B\b.exe)", R"("a|b%1")"},
        {R"("C:\B\b.exe" %1 %2)", "a|b", R"(C:\B\b.exe)", "a|b"},
        // A later placeholder that its quotes bring right up to the target
        // leaves the target's last character alone, also when there is none.
        {R"(C:\B\b.exe %1"%2"%3)", "a\"", R"(C:\B\b.exe)", "a\""},
        {R"(C:\B\b.exe %"%"%)", "", R"(C:\B\b.exe)", ""},
        // Without ".exe" only an ".exe" target is started, as itself.
        {R"(rundll32 url.dll,FileProtocolHandler %1)", "C:\\D\\setup.EXE", "C:\\D\\setup.EXE", ""},
        {R"(rundll32 url.dll,FileProtocolHandler %1)", T, "", ""},
        {R"(rundll32 url.dll,FileProtocolHandler %1)", "C:\\d.exe\\page", "", ""},
        {"", "run.exe", "run.exe", ""},
    };
    const FakeEnvironment env = MakeEnvironment();
    for (const Case& c : cases) {
        const HandlerCall call = BuildHandlerCall(env, c.command, c.target);
        EXPECT_EQ(call.program, c.program) << c.command << " / " << c.target;
        EXPECT_EQ(call.parameters, c.parameters) << c.command << " / " << c.target;
    }
}

TEST(ExpandEnvVars, TrimsAndCutsAtNullOnlyWhenTheExpansionWorks) {
    FakeEnvironment env = MakeEnvironment();
    // The length is given because the text holds a null; without it the value would already end at
    // "ab" and the cut would go untested.
    env.SetVariable("Cut", std::string("ab\0cd", 5));
    EXPECT_EQ(ExpandEnvVars(env, "  %SystemRoot%\\x.exe  "), "C:\\Windows\\x.exe");
    EXPECT_EQ(ExpandEnvVars(env, "%Cut%  "), "ab");
    // An unknown name stays in the text with both of its percent signs.
    EXPECT_EQ(ExpandEnvVars(env, "%Nope%\\x"), "%Nope%\\x");
    env.expansion_fails = true;
    // When the expansion fails the text comes back as it was, outer blanks included, so trimming
    // belongs to the successful path only.
    EXPECT_EQ(ExpandEnvVars(env, "  %SystemRoot%\\x.exe  "), "  %SystemRoot%\\x.exe  ");
}

TEST(FindInSystemFolders, SystemFolderThenWindowsFolder) {
    FakeEnvironment env = MakeEnvironment();
    EXPECT_EQ(FindInSystemFolders(env, "both.exe"), "C:\\Windows\\system32\\both.exe");
    EXPECT_EQ(FindInSystemFolders(env, "win.exe"), "C:\\Windows\\win.exe");
    // A name found in neither folder gives an empty text, not the bare name.
    EXPECT_EQ(FindInSystemFolders(env, "gone.exe"), "");
    // A folder that already ends with a backslash gets no second one.
    env.system_folder = "C:\\Windows\\system32\\";
    EXPECT_EQ(FindInSystemFolders(env, "sys.exe"), "C:\\Windows\\system32\\sys.exe");
    // An unknown system folder is skipped, not taken as the drive's root.
    env.system_folder.clear();
    // This file is the trap: an empty folder joined with a backslash and the name would find
    // "\both.exe" before the one in the Windows folder.
    env.AddFile("\\both.exe");
    EXPECT_EQ(FindInSystemFolders(env, "both.exe"), "C:\\Windows\\both.exe");
}

// Without a default verb, or with an empty one, "open" is tried before "opennew". A named default
// verb is the only one asked: if it has no key the result is empty, even though "open" is there.
TEST(ReadOpenCommand, VerbChoice) {
    struct Case {
        const char* what;
        std::string default_verb;  // "-" leaves the shell key without a default value
        std::vector<std::string> verbs;
        std::string expected;
    };
    const Case cases[] = {
        {"open before opennew", "", {"open", "opennew"}, "run open"},
        {"opennew alone", "", {"opennew"}, "run opennew"},
        {"no default value", "-", {"opennew", "open"}, "run open"},
        {"neither open verb", "", {"print"}, ""},
        {"named default verb", "edit", {"open", "edit"}, "run edit"},
        {"default verb without a key", "print", {"open", "opennew"}, ""},
        {"no verbs", "-", {}, ""},
    };
    for (const Case& c : cases) {
        FakeRegistry registry;
        // Created on its own, so that the shell key exists in the case that has no verbs and no
        // default value.
        registry.AddKey(kClasses, "Page\\shell");
        // An absent default value and an empty one are different states of the key but must lead
        // to the same choice.
        if (c.default_verb != "-") registry.SetText(kClasses, "Page\\shell", "", c.default_verb);
        // The command repeats its verb, so the result tells which key was read.
        for (const std::string& verb : c.verbs) AddOpenCommand(registry, "Page", "run " + verb, verb);
        EXPECT_EQ(ReadOpenCommand(registry, "Page"), c.expected) << c.what;
        // The count is taken after the call has returned, so a key still held somewhere would show
        // here.
        EXPECT_EQ(registry.open_keys(), 0) << c.what;
    }
}

TEST(ReadOpenCommand, MissingKeysAndUnchangedCommand) {
    FakeRegistry registry;
    // The path breaks off one step later each time: no class key, no shell key, then a verb
    // without a command key. All three give an empty text and no error.
    registry.AddKey(kClasses, "NoShell");
    registry.AddKey(kClasses, "NoCommand\\shell\\open");
    AddOpenCommand(registry, "Raw", "  %SystemRoot%\\x.exe %1 ");
    EXPECT_EQ(ReadOpenCommand(registry, "Missing"), "");
    EXPECT_EQ(ReadOpenCommand(registry, "NoShell"), "");
    EXPECT_EQ(ReadOpenCommand(registry, "NoCommand"), "");
    // The command comes back exactly as stored, with its blanks and its variable; expanding and
    // trimming are not part of reading it.
    EXPECT_EQ(ReadOpenCommand(registry, "Raw"), "  %SystemRoot%\\x.exe %1 ");
    // The fake folds key names, so the lower-case spelling reaches the same class.
    EXPECT_EQ(ReadOpenCommand(registry, "raw"), "  %SystemRoot%\\x.exe %1 ");
}

namespace {

// ".htm" with all four sources of a command; each flag says whether that
// source's command is there (its entry always is).
struct Sources {
    // Listed from the source asked first to the one asked last. The cases below fill these by
    // position, so a change of order would silently change their meaning.
    bool user_application = true;
    bool user_prog_id = true;
    bool class_prog_id = true;
    bool perceived = true;
};

// With a flag off, the entry still names its application, class or type, but that name leads to no
// command; the lookup then has to move on and not stop at the name. The commands are short
// distinct texts that tell the sources apart.
FakeRegistry MakeHtmRegistry(const Sources& s) {
    FakeRegistry registry;
    registry.SetText(kUser, kUserHtm, "Application", "ua.exe");
    registry.SetText(kUser, kUserHtm, "ProgID", "UserHtml");
    registry.SetText(kClasses, ".htm", "", "ClassHtml");
    registry.SetText(kClasses, ".htm", "Content Type", "text/html");
    registry.SetText(kClasses, ".htm", "PerceivedType", "text");
    if (s.user_application) AddOpenCommand(registry, "Applications\\ua.exe", "UA");
    if (s.user_prog_id) AddOpenCommand(registry, "UserHtml", "UP");
    if (s.class_prog_id) AddOpenCommand(registry, "ClassHtml", "CP");
    if (s.perceived) AddOpenCommand(registry, "SystemFileAssociations\\text", "PT");
    return registry;
}

}  // namespace

TEST(GetFileAssociation, CommandComesFromTheFirstSourceThatHasOne) {
    struct Case {
        Sources sources;
        std::string command;
    };
    // For example {false, false, true, true} has two entries without a command in front, so the
    // class entry's "CP" is the first one found. With only the first flag set, the later sources
    // are not needed.
    const Case cases[] = {
        {{true, true, true, true}, "UA"},    {{false, true, true, true}, "UP"},
        {{false, false, true, true}, "CP"},  {{false, false, false, true}, "PT"},
        {{true, false, false, false}, "UA"}, {{false, false, false, false}, ""},
    };
    const FakeEnvironment env = MakeEnvironment();
    for (const Case& c : cases) {
        const FakeRegistry registry = MakeHtmRegistry(c.sources);
        const FileAssociation association = GetFileAssociation(registry, env, ".htm");
        // Holds in the last case too, where no source has a command: being known depends on the
        // entries, not on a command.
        EXPECT_TRUE(association.known);
        EXPECT_EQ(association.command, c.command);
        EXPECT_EQ(registry.open_keys(), 0);
    }
}

TEST(GetFileAssociation, ReportsEachEntryAndWhetherTheExtensionIsKnown) {
    const FakeEnvironment env = MakeEnvironment();
    // Empty braces take the defaults of Sources, so all four commands are present.
    FakeRegistry registry = MakeHtmRegistry({});

    const UserFileExt user = ReadUserFileExt(registry, ".htm");
    EXPECT_TRUE(user.found);
    EXPECT_EQ(user.prog_id, "UserHtml");
    EXPECT_EQ(user.application_command, "UA");
    EXPECT_EQ(user.prog_id_command, "UP");

    const ClassesExt classes = ReadClassesExt(registry, ".htm");
    EXPECT_TRUE(classes.found);
    EXPECT_EQ(classes.prog_id, "ClassHtml");
    EXPECT_EQ(classes.content_type, "text/html");
    EXPECT_EQ(classes.perceived_type, "text");
    EXPECT_EQ(classes.prog_id_command, "CP");
    EXPECT_EQ(classes.perceived_command, "PT");

    // Either entry alone makes the extension known.
    registry.RemoveKey(kClasses, ".htm");
    EXPECT_FALSE(ReadClassesExt(registry, ".htm").found);
    EXPECT_TRUE(GetFileAssociation(registry, env, ".htm").known);
    EXPECT_EQ(GetFileAssociation(registry, env, ".htm").command, "UA");

    FakeRegistry class_only = MakeHtmRegistry({});
    // The user's application and class keep their commands in the registry, but nothing points to
    // them any more, so the class entry's "CP" is used.
    class_only.RemoveKey(kUser, kUserHtm);
    EXPECT_FALSE(ReadUserFileExt(class_only, ".htm").found);
    EXPECT_TRUE(GetFileAssociation(class_only, env, ".htm").known);
    EXPECT_EQ(GetFileAssociation(class_only, env, ".htm").command, "CP");

    // Nothing registered is an ordinary answer: not known, with an empty command and icon, and no
    // exception.
    const FileAssociation unknown = GetFileAssociation(FakeRegistry(), env, ".htm");
    EXPECT_FALSE(unknown.known);
    EXPECT_EQ(unknown.command, "");
    EXPECT_EQ(unknown.icon.file, "");
}

TEST(GetFileAssociation, DefaultVerbWithoutKeyPassesToTheNextSource) {
    FakeRegistry registry = MakeHtmRegistry({false, true, true, true});
    // "UserHtml" still has its "open" command, but the default verb now names "print", which has
    // no key. The class therefore counts as having no command, and the class entry is next.
    registry.SetText(kClasses, "UserHtml\\shell", "", "print");
    EXPECT_EQ(GetFileAssociation(registry, MakeEnvironment(), ".htm").command, "CP");
}

// The icon is sought at the user's class, then at that class's CLSID, then at the class entry and
// the perceived type, and last in the command's program with index 0. A case that fills two of
// these places expects the earlier one.
TEST(GetFileAssociation, IconRules) {
    // One text value to store. SetText creates the keys on the way, so a case lists only the
    // values that matter to it.
    struct Entry {
        RegistryRoot root;
        std::string path;
        std::string name;
        std::string text;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::string file;
        int index;
    };
    // Expected as "c:\b\browser.exe" wherever it serves as the icon, since file names of icons
    // come out in lower case.
    const std::string command = R"("C:\B\Browser.exe" -url "%1")";
    const Entry user{kUser, kUserHtm, "ProgID", "UserHtml"};
    // Kept apart from `user`, so that a case can have the user's entry with or without a command
    // behind it.
    const Entry user_command{kClasses, "UserHtml\\shell\\open\\command", "", command};
    const Entry classes{kClasses, ".htm", "", "ClassHtml"};
    // Another value of the same ".htm" key as `classes`; the two add up and do not replace each
    // other.
    const Entry perceived{kClasses, ".htm", "PerceivedType", "text"};
    const Entry class_command{kClasses, "ClassHtml\\shell\\open\\command", "", command};
    // "%1" in a class's own DefaultIcon becomes the program of the command, or stays "%1" if there
    // is no command; found through a CLSID it stays in either case. In the quoted case everything
    // after the closing quote is dropped, so ",5" gives index 0 and not 5.
    const Case cases[] = {
        {"user's class icon",
         {user, user_command, classes, {kClasses, "UserHtml\\DefaultIcon", "", R"(C:\Icons\Page.ICO,3)"},
          {kClasses, "ClassHtml\\DefaultIcon", "", R"(C:\Icons\Other.ico,1)"}},
         R"(c:\icons\page.ico)", 3},
        {"user's CLSID icon before the class entry's",
         {user, classes, {kClasses, "UserHtml\\CLSID", "", "{42}"},
          {kClasses, "CLSID\\{42}\\DefaultIcon", "", R"(C:\Icons\Clsid.dll,-12)"},
          {kClasses, "ClassHtml\\DefaultIcon", "", R"(C:\Icons\Other.ico,1)"}},
         R"(c:\icons\clsid.dll)", -12},
        {"class entry's icon",
         {user, classes, {kClasses, "ClassHtml\\DefaultIcon", "", R"(C:\Icons\Other.ico, 1 )"}},
         R"(c:\icons\other.ico)", 1},
        {"perceived type's icon",
         {classes, perceived, {kClasses, "SystemFileAssociations\\text\\DefaultIcon", "", R"(%SystemRoot%\Text.dll,2)"}},
         R"(c:\windows\text.dll)", 2},
        {"%1 stands for the handler",
         {classes, class_command, {kClasses, "ClassHtml\\DefaultIcon", "", "%1"}}, R"(c:\b\browser.exe)", 0},
        {"%1 without a command",
         {classes, {kClasses, "ClassHtml\\DefaultIcon", "", "%1"}}, "%1", 0},
        {"%1 from a CLSID icon stays",
         {classes, class_command, {kClasses, "ClassHtml\\CLSID", "", "{42}"},
          {kClasses, "CLSID\\{42}\\DefaultIcon", "", "%1"}},
         "%1", 0},
        {"quotes end the file name",
         {classes, {kClasses, "ClassHtml\\DefaultIcon", "", R"("C:\Icons\A B.ico",5)"}}, R"(c:\icons\a b.ico)", 0},
        {"index that is no integer", {classes, {kClasses, "ClassHtml\\DefaultIcon", "", R"(C:\I\a.dll,two)"}},
         R"(c:\i\a.dll)", 0},
        {"empty icon value falls to the command",
         {classes, class_command, {kClasses, "ClassHtml\\DefaultIcon", "", "  "}}, R"(c:\b\browser.exe)", 0},
        {"no icon anywhere: the command's program", {user, user_command}, R"(c:\b\browser.exe)", 0},
        {"no icon and no command", {classes}, "", 0},
    };
    const FakeEnvironment env = MakeEnvironment();
    for (const Case& c : cases) {
        // A new registry for each case, so no value from the case before can supply an icon.
        FakeRegistry registry;
        for (const Entry& e : c.entries) registry.SetText(e.root, e.path, e.name, e.text);
        const FileAssociation association = GetFileAssociation(registry, env, ".htm");
        EXPECT_EQ(association.icon.file, c.file) << c.what;
        EXPECT_EQ(association.icon.index, c.index) << c.what;
    }
}

// The index counts only if all the text after the comma, apart from blanks, is an integer that
// fits: " -7  " gives -7, but "4x" and 99999999999, which is beyond a 32-bit int, give 0. The file
// name is kept when the index is unusable.
TEST(SplitIconLocation, FileAndIndex) {
    struct Case {
        std::string location;
        std::string file;
        int index;
    };
    // In the last two rows a name without a folder is looked up in the system folders. "sys.exe"
    // gains the folder in its own spelling, while "noext" is not found and leaves an empty file
    // name, though its index 2 is still read.
    const Case cases[] = {
        {R"(C:\I\a.dll,3)", R"(c:\i\a.dll)", 3},
        {R"(  C:\I\A.DLL , -7  )", R"(c:\i\a.dll)", -7},
        {R"(C:\I\a.dll,+4)", R"(c:\i\a.dll)", 4},
        {R"(C:\I\a.dll,)", R"(c:\i\a.dll)", 0},
        {R"(C:\I\a.dll,x)", R"(c:\i\a.dll)", 0},
        {R"(C:\I\a.dll,4x)", R"(c:\i\a.dll)", 0},
        {R"(C:\I\a.dll,99999999999)", R"(c:\i\a.dll)", 0},
        {R"(C:\I\a.dll)", R"(c:\i\a.dll)", 0},
        {R"(sys.exe,1)", R"(C:\Windows\system32\sys.exe)", 1},
        {R"(noext,2)", "", 2},
    };
    const FakeEnvironment env = MakeEnvironment();
    for (const Case& c : cases) {
        const IconLocation icon = SplitIconLocation(env, c.location);
        EXPECT_EQ(icon.file, c.file) << c.location;
        EXPECT_EQ(icon.index, c.index) << c.location;
    }
}

// The command's own text comes out in lower case, while a part put in from a variable or a system
// folder keeps its spelling. A dot in a folder name does not end the program, and a line without
// ".exe" gives nothing. Unlike BuildHandlerCall, a name found in no folder is returned as it is:
// "gone.exe" stays "gone.exe".
TEST(ExeFromCommand, ProgramOfACommandLine) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("C:\Program Files\B\b.exe" -url "%1")", R"(c:\program files\b\b.exe)"},
        {R"(C:\B\B.exe %1)", R"(c:\b\b.exe)"},
        {R"("C:\B\b.exe")", R"(c:\b\b.exe)"},
        {R"("C:\B\b.exe"x)", R"(c:\b\b.exe)"},
        {R"(C:\My.Folder\b.exe -x)", R"(c:\my.folder\b.exe)"},
        {R"(%ProgramFiles%\b.exe %1)", R"(C:\Program Files\b.exe)"},
        {R"(Sys.exe %1)", R"(C:\Windows\system32\sys.exe)"},
        {R"(gone.exe %1)", "gone.exe"},
        {R"(rundll32 shell32)", ""},
        {"", ""},
    };
    const FakeEnvironment env = MakeEnvironment();
    for (const auto& [line, program] : cases) EXPECT_EQ(ExeFromCommand(env, line), program) << line;
}

TEST(OpenWebPage, StartsTheHtmHandlerThroughTheShell) {
    FakeRegistry registry;
    // Only the class entry exists here, so the path runs from ".htm" to "ClassHtml" to its open
    // command, with no user entry in front.
    registry.SetText(kClasses, ".htm", "", "ClassHtml");
    AddOpenCommand(registry, "ClassHtml", R"("%ProgramFiles%\B\b.exe" -url "%1")");
    const FakeEnvironment env = MakeEnvironment();
    FakeShell shell;

    EXPECT_TRUE(OpenWebPage(registry, env, shell, kPage));
    ASSERT_EQ(shell.calls.size(), 1u);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces. The variable in the program is already expanded when the shell gets it.
    EXPECT_EQ(shell.calls[0], (FakeShell::Call{R"(C:\Program Files\B\b.exe)", "-url \"" + kPage + "\""}));

    // The shell's answer decides.
    shell.starts = false;
    EXPECT_FALSE(OpenWebPage(registry, env, shell, kPage));
    // One call more than before: a start that the shell refuses is reported and not tried again.
    EXPECT_EQ(shell.calls.size(), 2u);
    EXPECT_EQ(registry.open_keys(), 0);
}

TEST(OpenWebPage, NothingStartsWithoutHandlerOrCommand) {
    const FakeEnvironment env = MakeEnvironment();
    // Shared by both attempts, so the check at the end covers the two together.
    FakeShell shell;
    EXPECT_FALSE(OpenWebPage(FakeRegistry(), env, shell, kPage));

    FakeRegistry no_command;
    no_command.SetText(kClasses, ".htm", "", "ClassHtml");
    // The class has its open verb but no command key below it, so the handler is known and yet
    // there is nothing to start.
    no_command.AddKey(kClasses, "ClassHtml\\shell\\open");
    EXPECT_FALSE(OpenWebPage(no_command, env, shell, kPage));
    EXPECT_TRUE(shell.calls.empty());
}

TEST(OpenWebPage, HandlerMissingFromTheSystemFoldersStillGoesToTheShell) {
    FakeRegistry registry;
    registry.SetText(kClasses, ".htm", "", "ClassHtml");
    AddOpenCommand(registry, "ClassHtml", "gone.exe %1");
    FakeShell shell;
    // Stands for a shell that cannot start what it is given, as the program will be empty here.
    shell.starts = false;
    EXPECT_FALSE(OpenWebPage(registry, MakeEnvironment(), shell, kPage));
    ASSERT_EQ(shell.calls.size(), 1u);
    // "gone.exe" is in neither system folder, so the program is empty while the parameters still
    // hold the address. OpenWebPage passes this on and leaves the verdict to the shell.
    EXPECT_EQ(shell.calls[0], (FakeShell::Call{"", kPage}));
}

TEST(OpenWebPage, AddressStaysOneArgumentOnTheHandlersCommandLine) {
    FakeRegistry registry;
    registry.SetText(kClasses, ".htm", "", "ClassHtml");
    // No quotes around the placeholder: a blank in the address would split it into two arguments,
    // and a quote would upset those that follow.
    AddOpenCommand(registry, "ClassHtml", R"(C:\B\b.exe %1)");
    FakeShell shell;
    OpenWebPage(registry, MakeEnvironment(), shell, "http://x.example/a b\"c\td|e;f%41");
    ASSERT_EQ(shell.calls.size(), 1u);
    // Blank, quote and tab are replaced by their codes, while "|", ";" and the "%41" already in
    // the address stay, so an encoded address is not encoded twice.
    EXPECT_EQ(shell.calls[0].parameters, "http://x.example/a%20b%22c%09d|e;f%41");
}

// Blanks, double quotes and control characters, 0x7F among them, become "%" and two upper-case
// hexadecimal digits. Everything else passes unchanged, including the bytes of letters beyond
// ASCII, as in "caf\xC3\xA9".
TEST(MakeAddressArgumentSafe, EncodesOnlyWhatBreaksAnArgument) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://www.tavlora.example/c.php?p=a+b/c=&t=x|y;z", "http://www.tavlora.example/c.php?p=a+b/c=&t=x|y;z"},
        {"a b", "a%20b"},
        {"\"q\"", "%22q%22"},
        {std::string("\n\x7f\x01", 3), "%0A%7F%01"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"", ""},
    };
    for (const auto& [address, safe] : cases) EXPECT_EQ(MakeAddressArgumentSafe(address), safe) << address;
}

TEST(OpenWebPage, NonTextValuePassesThroughWithEveryKeyClosed) {
    const FakeEnvironment env = MakeEnvironment();
    struct Case {
        std::string path;
        std::string name;
    };
    // The three values are read at different stages: with the extension's entry, with the command
    // and with the icon. The last case shows that opening a page reads the icon as well, so a bad
    // icon value also stops it.
    const Case cases[] = {
        {".htm", "PerceivedType"},
        {"ClassHtml\\shell\\open\\command", ""},
        {"ClassHtml\\DefaultIcon", ""},
    };
    for (const Case& c : cases) {
        FakeRegistry registry;
        registry.SetText(kClasses, ".htm", "", "ClassHtml");
        AddOpenCommand(registry, "ClassHtml", R"(C:\B\b.exe %1)");
        // Set last, so that it replaces the text stored under the same name; for "PerceivedType"
        // it adds a value that was not there.
        registry.SetNonText(kClasses, c.path, c.name);
        FakeShell shell;
        try {
            OpenWebPage(registry, env, shell, kPage);
            // Reached only if nothing was thrown. ADD_FAILURE records the failure and lets the
            // loop go on to the remaining cases.
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const RegistryError& e) {
            // The error names the key as the caller spelled it, because the fake folds names only
            // for its lookups.
            EXPECT_EQ(e.key(), c.path);
            EXPECT_EQ(e.value(), c.name);
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos);
        }
        // The error must come before the shell is asked, so no half-read association starts a
        // program.
        EXPECT_TRUE(shell.calls.empty()) << c.path;
        // By the time the handler runs, unwinding has destroyed the key objects, so a count above
        // zero would mean a key held outside that cleanup.
        EXPECT_EQ(registry.open_keys(), 0) << c.path;
    }
}
