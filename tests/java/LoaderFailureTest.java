import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every failure to load, in a child VM: an UnsatisfiedLinkError naming the cause and the places
 * tried. The texts are Linux's; Windows has cases of its own in LoaderFolderTest.
 */
class LoaderFailureTest extends LoaderFixture {
    interface Setup {
        void apply(LoaderFailureTest test, Run run) throws IOException;
    }

    static Stream<Arguments> failures() {
        Setup unencodable = (test, run) -> test.unencodable(run, "java.io.tmpdir");
        Setup unencodableOwn = (test, run) -> test.unencodable(run, "quendralasvimotek.tmpdir");
        return Stream.of(
                Arguments.of("quendralasvimotek.library naming a missing file",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.library=missing.so"),
                        List.of("cannot load Quendralasvimotek from {tmp}/missing.so, the file named by quendralasvimotek.library"
                                + " (no other place tried): no such file")),
                Arguments.of("quendralasvimotek.library naming a folder",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.library=" + test.tmp),
                        List.of("from {tmp}, the file named by quendralasvimotek.library (no other place tried): not a file")),
                Arguments.of("quendralasvimotek.library naming a file that is no library",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.library="
                                + Files.writeString(test.tmp.resolve("notes.so"), "not a library")),
                        List.of("from {tmp}/notes.so, the file named by quendralasvimotek.library (no other place tried): ",
                                "{tmp}/notes.so: ")),
                Arguments.of("useSystemLibrary=true with no library on java.library.path",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.useSystemLibrary=true"),
                        List.of("cannot load Quendralasvimotek with System.loadLibrary (quendralasvimotek.useSystemLibrary=true,"
                                + " no other place tried): no Quendralasvimotek in java.library.path")),
                Arguments.of("quendralasvimotek.tmpdir naming a missing folder, and no cache folder",
                        noCache((test, run) -> run.options("-Dquendralasvimotek.tmpdir=missing")),
                        List.of("cannot load Quendralasvimotek from the copy of native/",
                                "cannot copy it into the temporary folder {tmp}/missing (quendralasvimotek.tmpdir): ",
                                ", and the cache folder cannot be used either: java.io.IOException: no folder to make it in: ",
                                "; set quendralasvimotek.tmpdir to another folder" + OR_LIBRARY)),
                Arguments.of("java.io.tmpdir naming a missing folder, and no cache folder",
                        noCache((test, run) -> run.options("-Djava.io.tmpdir=" + test.tmp.resolve("missing"))),
                        List.of("cannot copy it into the temporary folder {tmp}/missing (java.io.tmpdir): ",
                                ", and the cache folder cannot be used either: ",
                                "; set quendralasvimotek.tmpdir to another folder" + OR_LIBRARY)),
                Arguments.of("java.io.tmpdir the platform charset cannot encode, and no cache folder", noCache(unencodable),
                        List.of(" (java.io.tmpdir) cannot be used here: java.nio.file.InvalidPathException: ",
                                "; set quendralasvimotek.tmpdir to another folder" + OR_LIBRARY)),
                Arguments.of("quendralasvimotek.tmpdir the platform charset cannot encode, and no cache folder", noCache(unencodableOwn),
                        List.of(" (quendralasvimotek.tmpdir) cannot be used here: java.nio.file.InvalidPathException: ",
                                "; set quendralasvimotek.tmpdir to another folder" + OR_LIBRARY)),
                Arguments.of("java.io.tmpdir missing, HOME a folder that does not exist, and no user.home",
                        (Setup) (test, run) -> run.options("-Djava.io.tmpdir=" + test.tmp.resolve("missing"), "-Duser.home=?")
                                .env("HOME", test.tmp.resolve("no home").toString()),
                        List.of("and the cache folder cannot be used either: java.io.IOException: no folder to make it in:"
                                + " XDG_CACHE_HOME is not set, HOME is {tmp}/no home, which does not exist, and user.home is not"
                                + " an absolute path (?)")),
                Arguments.of("quendralasvimotek.tmpdir writable by others, though the cache folder would do",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.tmpdir=" + test.openToAll("shared", "rwxrwxrwx"))
                                .env("XDG_CACHE_HOME", test.tmp.resolve("cache").toString()),
                        List.of("the temporary folder {tmp}/shared (quendralasvimotek.tmpdir) is not private: {tmp}/shared is"
                                        + " writable by its group and by others (rwxrwxrwx, owner root; chmod go-w closes it), and is"
                                        + " not a sticky folder of root's; set quendralasvimotek.tmpdir to a folder that only you (and"
                                        + " root) can change, as every folder above it")),
                Arguments.of("java.io.tmpdir in a folder writable by its group, and no cache folder",
                        noCache((test, run) -> run.options("-Djava.io.tmpdir="
                                + Files.createDirectory(test.openToAll("group", "rwxrwxr-x").resolve("temp")))),
                        List.of("the temporary folder {tmp}/group/temp (java.io.tmpdir) is not private: {tmp}/group is writable"
                                + " by its group (rwxrwxr-x, owner root; chmod g-w closes it), and is not a sticky folder of root's")),
                Arguments.of("useSystemLibrary=yes",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.useSystemLibrary=yes"),
                        List.of("cannot load Quendralasvimotek: quendralasvimotek.useSystemLibrary is \"yes\", neither true nor false"
                                + " (no place tried)")),
                Arguments.of("useSystemLibrary=1, with quendralasvimotek.library set",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.useSystemLibrary=1",
                                "-Dquendralasvimotek.library=" + Fixtures.BuildFiles.LIBRARY),
                        List.of("quendralasvimotek.useSystemLibrary is \"1\", neither true nor false")),
                Arguments.of("java.io.tmpdir writable by others, and XDG_CACHE_HOME under it",
                        (Setup) (test, run) -> {
                            Path shared = test.openToAll("shared", "rwxrwxrwx");
                            run.options("-Djava.io.tmpdir=" + shared).env("XDG_CACHE_HOME", shared.resolve("cache").toString());
                        },
                        List.of("the temporary folder {tmp}/shared (java.io.tmpdir) is not private: {tmp}/shared is writable"
                                        + " by its group and by others (rwxrwxrwx, owner root; chmod go-w closes it), and is not a"
                                        + " sticky folder of root's,",
                                " and the cache folder {tmp}/shared/cache/quendralasvimotek cannot be used either: ",
                                "{tmp}/shared is writable by its group and by others",
                                "; set quendralasvimotek.tmpdir to a folder that only you (and root) can change, as every"
                                        + " folder above it" + OR_LIBRARY)),
                Arguments.of("java.io.tmpdir a symbolic link to a private folder in one writable by others",
                        (Setup) (test, run) -> {
                            Path shared = test.openToAll("shared", "rwxrwxrwx");
                            Path inner = Files.createDirectory(shared.resolve("inner"));
                            run.options("-Djava.io.tmpdir=" + Files.createSymbolicLink(test.tmp.resolve("link"), inner))
                                    .env("XDG_CACHE_HOME", shared.resolve("cache").toString());
                        },
                        List.of("the temporary folder {tmp}/link (java.io.tmpdir) is not private: {tmp}/shared is writable"
                                + " by its group and by others (rwxrwxrwx, owner root; chmod go-w closes it)")),
                Arguments.of("java.io.tmpdir in a folder writable by others, and no cache folder to fall back to",
                        (Setup) (test, run) -> run.options("-Djava.io.tmpdir=" + test.openToAll("shared", "rwxrwxrwx"),
                                        "-Duser.home=?")
                                .env("HOME", "relative"),
                        List.of("{tmp}/shared is writable by its group and by others (rwxrwxrwx, owner root; chmod go-w closes it)",
                                "and the cache folder cannot be used either: ",
                                "no folder to make it in: XDG_CACHE_HOME is not set, HOME is not an absolute path (relative),"
                                        + " and user.home is not an absolute path (?)")));
    }


    /** The setup, with no folder for the cache folder: XDG_CACHE_HOME unset, HOME and user.home not absolute. */
    static Setup noCache(Setup setup) {
        return (test, run) -> {
            setup.apply(test, run);
            run.options("-Duser.home=?").env("HOME", "relative");
        };
    }


    @EnabledOnOs(OS.LINUX)
    @ParameterizedTest(name = "{0}")
    @MethodSource("failures")
    void everyFailureIsAnUnsatisfiedLinkErrorNamingTheCauseAndThePlacesTried(String name, Setup setup, List<String> parts)
            throws Exception {
        Run run = run();
        setup.apply(this, run);
        assertLinkError(run.go(), parts);
        assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
        assertFalse(Files.exists(tmp.resolve("?")) || Files.exists(tmp.resolve("relative")), "made in the working folder");
        assertFalse(Files.exists(tmp.resolve("no home")), "the home folder made");
        if (Files.exists(tmp.resolve("cache"))) assertEquals(List.of(), Fixtures.entries(tmp.resolve("cache")), "the cache folder used");
        if (Files.exists(tmp.resolve("group/temp"))) assertEquals(List.of(), Fixtures.entries(tmp.resolve("group/temp")));
        if (Files.exists(tmp.resolve("shared"))) {
            assertEquals(List.of(), Fixtures.entries(tmp.resolve("shared")).stream().filter(entry -> !entry.equals("inner")).collect(Collectors.toList()),
                    "written into it");
            if (Files.exists(tmp.resolve("shared/inner"))) assertEquals(List.of(), Fixtures.entries(tmp.resolve("shared/inner")));
        }
    }
}
