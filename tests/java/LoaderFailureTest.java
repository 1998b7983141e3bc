import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.function.UnaryOperator;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;
import org.junit.jupiter.api.Test;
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
                // Named by quendralasvimotek.tmpdir, a folder that cannot be used is an error: the cache folder would do, but is not tried.
                Arguments.of("quendralasvimotek.tmpdir naming a missing folder, though the cache folder would do",
                        withCache((test, run) -> run.options("-Dquendralasvimotek.tmpdir=missing")),
                        List.of("cannot load Quendralasvimotek from the copy of native/",
                                ": cannot copy it into the temporary folder {tmp}/missing (quendralasvimotek.tmpdir):"
                                        + " java.nio.file.NoSuchFileException: {tmp}/missing; set quendralasvimotek.tmpdir to"
                                        + " another folder\n")),
                Arguments.of("quendralasvimotek.tmpdir naming a file, though the cache folder would do",
                        withCache((test, run) -> run.options("-Dquendralasvimotek.tmpdir="
                                + Files.writeString(test.tmp.resolve("a file"), "not a folder"))),
                        List.of(": cannot copy it into the temporary folder {tmp}/a file (quendralasvimotek.tmpdir):"
                                + " java.io.IOException: {tmp}/a file is not a directory; set quendralasvimotek.tmpdir to"
                                + " another folder\n")),
                Arguments.of("java.io.tmpdir naming a missing folder, and no cache folder",
                        noCache((test, run) -> run.options("-Djava.io.tmpdir=" + test.tmp.resolve("missing"))),
                        List.of("cannot copy it into the temporary folder {tmp}/missing (java.io.tmpdir): ",
                                ", and the cache folder cannot be used either: ",
                                "; set quendralasvimotek.tmpdir to another folder" + OR_LIBRARY)),
                // Under the C locale the VM cannot even make a path of it: the error names the locale that would.
                Arguments.of("java.io.tmpdir the platform charset cannot encode, and no cache folder", noCache(unencodable),
                        List.of(" (java.io.tmpdir) cannot be used here: java.nio.file.InvalidPathException: ",
                                "; set quendralasvimotek.tmpdir to " + BEYOND_ASCII + OR_LIBRARY)),
                Arguments.of("quendralasvimotek.tmpdir the platform charset cannot encode, though the cache folder would do",
                        withCache(unencodableOwn),
                        List.of(" (quendralasvimotek.tmpdir) cannot be used here: java.nio.file.InvalidPathException: ",
                                "; set quendralasvimotek.tmpdir to " + BEYOND_ASCII + "\n")),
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
                                        + " and user.home is not an absolute path (?); point quendralasvimotek.library at the"
                                        + " library unpacked beforehand into a folder only root can change: no folder here can"
                                        + " take a private copy, as {tmp}/shared is writable by anyone without the sticky bit and"
                                        + " there is no home folder to make the cache folder in (or, if you have a folder of your"
                                        + " own elsewhere, set quendralasvimotek.tmpdir to a folder that only you (and root) can"
                                        + " change, as every folder above it)\n")));
    }


    /** What the error asks for under the C locale, whose file-name encoding is ASCII. */
    static final String BEYOND_ASCII = "a folder whose path has only letters of ANSI_X3.4-1968, the file-name encoding"
            + " (sun.jnu.encoding), or start the VM in a UTF-8 locale (LC_ALL=C.UTF-8, for one)";

    /** The setup, with a cache folder that would take the copy: {tmp}/cache, which must stay unmade. */
    static Setup withCache(Setup setup) {
        return (test, run) -> {
            setup.apply(test, run);
            run.env("XDG_CACHE_HOME", test.tmp.resolve("cache").toString());
        };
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

    // A library damaged on its way into the jar: checked against the jar's index before any folder is tried.

    static Stream<Arguments> damagedLibraries() {
        return Stream.of(
                Arguments.of("truncated", (UnaryOperator<byte[]>) bytes -> Arrays.copyOf(bytes, bytes.length / 2)),
                Arguments.of("with its line feeds turned into CR LF, as by a text-mode copy", (UnaryOperator<byte[]>) bytes -> {
                    ByteArrayOutputStream out = new ByteArrayOutputStream();
                    for (byte b : bytes) {
                        if (b == '\n') out.write('\r');
                        out.write(b);
                    }
                    return out.toByteArray();
                }),
                Arguments.of("re-encoded as UTF-8, as by Maven resource filtering",
                        (UnaryOperator<byte[]>) bytes -> new String(bytes, StandardCharsets.UTF_8).getBytes(StandardCharsets.UTF_8)),
                Arguments.of("empty", (UnaryOperator<byte[]>) bytes -> new byte[0]));
    }

    /** The jar with one entry changed; every other as it was. */
    Path repacked(String changed, UnaryOperator<byte[]> change) throws IOException {
        Path jar = tmp.resolve("repacked.jar");
        try (ZipFile in = new ZipFile(Fixtures.BuildFiles.JAR.toFile());
                ZipOutputStream out = new ZipOutputStream(Files.newOutputStream(jar))) {
            for (ZipEntry entry : Collections.list(in.entries())) {
                byte[] bytes;
                try (InputStream read = in.getInputStream(entry)) {
                    bytes = read.readAllBytes();
                }
                out.putNextEntry(new ZipEntry(entry.getName()));
                out.write(entry.getName().equals(changed) ? change.apply(bytes) : bytes);
                out.closeEntry();
            }
        }
        return jar;
    }

    static final String LIBRARY_ENTRY = "native/" + PelsamorviquePlatform.name(System.getProperty("os.name"),
            System.getProperty("os.arch")) + "/" + Fixtures.LIBRARY_FILE;

    /** Loading it would crash the VM (SIGBUS, SIGSEGV in the dynamic loader); no folder could do better. */
    @ParameterizedTest(name = "the library {0}")
    @MethodSource("damagedLibraries")
    void aDamagedLibraryInTheJarIsAnErrorNamingBothDigestsAndNoFolderIsTried(String name, UnaryOperator<byte[]> change)
            throws Exception {
        byte[] library;
        try (ZipFile jar = new ZipFile(Fixtures.BuildFiles.JAR.toFile())) {
            try (InputStream in = jar.getInputStream(jar.getEntry(LIBRARY_ENTRY))) {
                library = in.readAllBytes();
            }
        }
        byte[] damaged = change.apply(library);
        Run run = run().env("XDG_CACHE_HOME", tmp.resolve("cache").toString());
        run.jars = List.of(repacked(LIBRARY_ENTRY, change), Fixtures.BuildFiles.TESTS_JAR);
        assertLinkError(run.go(), List.of("cannot load Quendralasvimotek from the copy of " + LIBRARY_ENTRY + " in ",
                ": the jar's " + LIBRARY_ENTRY + " is not the library it was built with: its SHA-256 is " + Fixtures.sha256(damaged)
                        + " (" + damaged.length + " bytes), where native/platforms.txt lists " + Fixtures.sha256(library)
                        + " (no folder tried). A build that filtered or converted native/** as text (Maven resource"
                        + " filtering, a text-mode copy) or cut it short damages it: repack the jar with native/** copied"
                        + " unchanged" + OR_LIBRARY));
        assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
        assertFalse(Files.exists(tmp.resolve("cache")), "the cache folder made");
    }

    /** An index without digests, as an older build wrote it, cannot vouch for the library. */
    @Test
    void anIndexWithoutTheLibrarysDigestIsAnErrorAndNoFolderIsTried() throws Exception {
        Path jar = repacked(PelsamorviqueLoader.PLATFORMS,
                bytes -> String.join("\n", Fixtures.jarPlatforms()).concat("\n").getBytes(StandardCharsets.UTF_8));
        Run run = run().env("XDG_CACHE_HOME", tmp.resolve("cache").toString());
        run.jars = List.of(jar, Fixtures.BuildFiles.TESTS_JAR);
        assertLinkError(run.go(), List.of(": the jar's native/platforms.txt lists no SHA-256 for "
                + LIBRARY_ENTRY.substring("native/".length()) + ", so the copy cannot be checked (no folder tried); use the"
                + " release's jar as it is" + OR_LIBRARY));
        assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
        assertFalse(Files.exists(tmp.resolve("cache")), "the cache folder made");
    }
}
