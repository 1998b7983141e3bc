import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Where the library comes from: the jar's copy before any library found by name, the file named by
 * quendralasvimotek.library, and a planted DLL on Windows, each in a child VM.
 */
class LoaderSourceTest extends LoaderFixture {
    // The jar's copy before any library found by name.

    static Stream<Arguments> searchPaths() {
        return Stream.of(
                Arguments.of("LD_LIBRARY_PATH with an empty entry, planted in the working folder", true, false, false),
                Arguments.of("java.library.path naming the planted library's folder", false, true, false),
                Arguments.of("useSystemLibrary=true with LD_LIBRARY_PATH's empty entry", true, false, true),
                Arguments.of("useSystemLibrary=true with java.library.path", false, true, true));
    }

    @EnabledOnOs(OS.LINUX)
    @ParameterizedTest(name = "{0}")
    @MethodSource("searchPaths")
    void aLibraryOfTheSameNameOnTheSearchPathRunsOnlyWhenAskedFor(
            String name, boolean emptyEntry, boolean libraryPath, boolean useSystemLibrary) throws Exception {
        Path planted = tmp.resolve("planted");
        plant(planted);
        Run run = run().in(planted);
        // The VM reads an empty entry of LD_LIBRARY_PATH as the working folder.
        if (emptyEntry) run.env("LD_LIBRARY_PATH", ":/opt/x");
        if (libraryPath) run.options("-Djava.library.path=" + planted);
        if (useSystemLibrary) run.options("-Dquendralasvimotek.useSystemLibrary=true");
        assertPlantedOrFromTheJar(useSystemLibrary, run.go());
        assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
    }

    // quendralasvimotek.library: that file, and nothing else.

    static Stream<Arguments> namedFiles() {
        return Stream.of(
                Arguments.of("the built library, absolute", false, false),
                Arguments.of("a copy of the built library, relative to the working folder", true, false),
                Arguments.of("the planted library, though the jar has one", false, true));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("namedFiles")
    void theFileNamedByTheLibraryPropertyIsTheOneLoaded(String name, boolean relative, boolean planted) throws Exception {
        // A relative name is taken from the working folder, which must then be on the library's drive.
        Path file = planted ? plant(tmp.resolve("planted"))
                : relative
                ? Files.copy(Fixtures.BuildFiles.LIBRARY, Files.createDirectory(tmp.resolve("built")).resolve(Fixtures.LIBRARY_FILE))
                : Fixtures.BuildFiles.LIBRARY;
        // A temporary folder that does not exist: a copy from the jar would fail.
        ChildJvm child = run()
                .options("-Djava.io.tmpdir=" + tmp.resolve("missing"),
                        "-Dquendralasvimotek.library=" + (relative ? tmp.relativize(file) : file))
                .go();
        assertPlantedOrFromTheJar(planted, child);
        if (Fixtures.WINDOWS) assertEquals(planted, Files.exists(file.resolveSibling(DLL_MAIN_MARKER)));
    }

    /** The JDK splits a jar: URL at its first "!/", so the loader reads the jar's entries from its file. */
    @Test
    void aJarInAFolderWhoseNameEndsInAnExclamationMarkLoads() throws Exception {
        Path folder = Files.createDirectory(tmp.resolve("jars!"));
        Run run = run().env("XDG_CACHE_HOME", tmp.resolve("cache").toString());
        run.jars = List.of(Files.copy(Fixtures.BuildFiles.JAR, folder.resolve(Fixtures.BuildFiles.JAR.getFileName())),
                Fixtures.BuildFiles.TESTS_JAR);
        assertLoadedFromTheJar(run.go());
        assertFalse(Files.exists(tmp.resolve("cache")), "the cache folder made");
        Fixtures.assertNoCopyLeft(temp, 1);
    }

    // Windows.

    @Test
    @EnabledOnOs(OS.WINDOWS)
    void theVmsOsNameAndArchNameTheWindowsX8664Library() throws Exception {
        assertEquals("windows-x86_64", PelsamorviquePlatform.name(System.getProperty("os.name"), System.getProperty("os.arch")),
                System.getProperty("os.name") + ", " + System.getProperty("os.arch"));
        ChildJvm child = run().go();
        assertLoadedFromTheJar(child);
        assertEquals("os.arch=" + System.getProperty("os.arch"), child.out().lines().findFirst().orElse(""));
    }

    static Stream<Arguments> plantedDlls() {
        return Stream.of(
                Arguments.of("in the working folder", false, false),
                Arguments.of("in a folder on PATH", true, false),
                Arguments.of("in the working folder, useSystemLibrary=true", false, true),
                Arguments.of("in a folder on PATH, useSystemLibrary=true", true, true));
    }

    /** Windows looks for a DLL by name in the working folder and on PATH, which java.library.path holds too. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("plantedDlls")
    @EnabledOnOs(OS.WINDOWS)
    void aPlantedDllRunsOnlyWhenTheSystemLibraryIsAskedFor(String name, boolean onPath, boolean useSystemLibrary)
            throws Exception {
        Path planted = tmp.resolve("planted");
        plant(planted);
        Path work = onPath ? Files.createDirectory(tmp.resolve("work")) : planted;
        Run run = run().in(work);
        if (onPath) run.env("PATH", planted + File.pathSeparator + System.getenv("PATH"));
        if (useSystemLibrary) run.options("-Dquendralasvimotek.useSystemLibrary=true");
        assertPlantedOrFromTheJar(useSystemLibrary, run.go());
        assertEquals(useSystemLibrary, Files.exists(planted.resolve(DLL_MAIN_MARKER)), "DllMain of the planted DLL ran");
    }
}
