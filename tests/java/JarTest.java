import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The built jar in a child VM with nothing else set up: no library path unless a case sets one,
 * and a temporary folder of its own to show what the loader leaves behind. Any warning of the VM
 * fails a test.
 */
class JarTest {
    @TempDir
    Path tmp;

    ChildJvm child(boolean libraryPath, Path tempRoot, String... arguments) throws Exception {
        List<String> command = new ArrayList<>(List.of("-Xcheck:jni", "-XX:-UsePerfData", "-Djava.io.tmpdir=" + tempRoot));
        if (libraryPath) command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        // java -jar takes it from the demo jar's manifest.
        if (!List.of(arguments).contains("-jar")) command.addAll(ChildJvm.NATIVE_ACCESS);
        command.addAll(List.of(arguments));
        return ChildJvm.java(command);
    }

    static Stream<Arguments> loadings() {
        return Stream.of(
                Arguments.of("the jar alone on the class path", false, 0),
                Arguments.of("two class loaders at once", false, 2),
                Arguments.of("eight class loaders at once", false, 8),
                // The jar's copy comes first: the library on the path, which the VM would give to
                // one class loader only (and a VM of another architecture cannot use), is not tried.
                Arguments.of("two class loaders with the library also on java.library.path", true, 2));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("loadings")
    void loadsFromTheJarAndLeavesNoCopyBehind(String name, boolean libraryPath, int loaders) throws Exception {
        ChildJvm child = loaders == 0
                ? child(libraryPath, tmp, "-cp", Fixtures.classPath(Fixtures.BuildFiles.JAR, Fixtures.BuildFiles.TESTS_JAR), "LoaderChild", "0")
                : child(libraryPath, tmp, "-cp", Fixtures.classPath(Fixtures.BuildFiles.TESTS_JAR), "LoaderChild",
                        Integer.toString(loaders), Fixtures.BuildFiles.JAR.toString());
        assertEquals(0, child.exitCode, child.err());
        assertEquals(Fixtures.RESULT.repeat(Math.max(1, loaders)), Fixtures.results(child));
        assertEquals(Fixtures.TRACE_LINE.repeat(Math.max(1, loaders)), child.err(), "only trace lines");
        Fixtures.assertNoCopyLeft(tmp, Math.max(1, loaders));
    }

    @Test
    void severalVmsShareATemporaryFolderAtOnce() throws Exception {
        List<CompletableFuture<ChildJvm>> vms = new ArrayList<>();
        for (int i = 0; i < 3; i++) {
            vms.add(CompletableFuture.supplyAsync(() -> {
                try {
                    return child(false, tmp, "-cp", Fixtures.classPath(Fixtures.BuildFiles.TESTS_JAR), "LoaderChild", "4",
                            Fixtures.BuildFiles.JAR.toString());
                } catch (Exception e) {
                    throw new IllegalStateException(e);
                }
            }));
        }
        for (CompletableFuture<ChildJvm> vm : vms) {
            ChildJvm child = vm.join();
            assertEquals(0, child.exitCode, child.err());
            assertEquals(Fixtures.RESULT.repeat(4), Fixtures.results(child));
        }
        Fixtures.assertNoCopyLeft(tmp, 12);
    }

    static Stream<Arguments> missingLibraries() {
        List<String> platforms = Fixtures.jarPlatforms().stream().sorted().collect(Collectors.toList());
        return Stream.of(
                Arguments.of("a jar without natives", Fixtures.BuildFiles.CLASSES_JAR, List.of(), "has no native libraries"),
                Arguments.of("an architecture the jar lacks", Fixtures.BuildFiles.JAR, List.of("-Dos.arch=sparcv9"),
                        "has native libraries for " + String.join(", ", platforms) + " only"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("missingLibraries")
    void aVmWithoutALibraryGetsAnErrorNamingThePlatformAndThePlacesTried(
            String name, Path jar, List<String> options, String has) throws Exception {
        List<String> arguments = new ArrayList<>(options);
        arguments.addAll(List.of("-cp", Fixtures.classPath(jar, Fixtures.BuildFiles.TESTS_JAR), "LoaderChild", "0"));
        ChildJvm child = child(false, tmp, arguments.toArray(new String[0]));
        assertNotEquals(0, child.exitCode);
        String arch = child.out().strip().substring("os.arch=".length());
        String os = System.getProperty("os.name");
        String resource = "native/" + PelsamorviquePlatform.name(os, arch) + "/" + System.mapLibraryName("Quendralasvimotek");
        String message = "Exception in thread \"main\" java.lang.UnsatisfiedLinkError: no Quendralasvimotek library for os.name="
                + os + ", os.arch=" + arch + ": " + jar.toUri().toURL() + " " + has + " (no " + resource
                + "), and System.loadLibrary failed: no Quendralasvimotek in java.library.path: ";
        assertTrue(child.err().startsWith(message), message + " in " + child.err());
        assertEquals(List.of(), Fixtures.entries(tmp), "left in the temporary folder");
    }

    /**
     * A VM on macOS, or on Windows on ARM, is offered the jar's library for it. A Linux VM told on
     * its command line that it runs there copies that file (not the one its own name mapping would
     * give) and fails to load it, in the words of its own loader.
     */
    @ParameterizedTest(name = "os.name={0}, os.arch={1}")
    @CsvSource({
        "Mac OS X, aarch64, macos-aarch64, libQuendralasvimotek.dylib",
        "Mac OS X, x86_64, macos-x86_64, libQuendralasvimotek.dylib",
        "Windows 11, aarch64, windows-aarch64, Quendralasvimotek.dll",
        "Windows 11, arm64, windows-aarch64, Quendralasvimotek.dll"})
    void aVmOnAnotherSystemIsOfferedItsLibrary(String osName, String arch, String platform, String file) throws Exception {
        assumeTrue(Fixtures.jarPlatforms().contains(platform), "the jar has no " + platform + " library");
        ChildJvm child = child(false, tmp, "-Dos.name=" + osName, "-Dos.arch=" + arch,
                "-cp", Fixtures.classPath(Fixtures.BuildFiles.JAR, Fixtures.BuildFiles.TESTS_JAR), "LoaderChild", "0");
        assertNotEquals(0, child.exitCode);
        String message = "Exception in thread \"main\" java.lang.UnsatisfiedLinkError: cannot load Quendralasvimotek from the copy of native/"
                + platform + "/" + file + " in " + Fixtures.BuildFiles.JAR.toUri().toURL()
                + " for os.name=" + osName + ", os.arch=" + arch + ": loading the copy in the temporary folder " + tmp + " (java.io.tmpdir) failed: ";
        assertTrue(child.err().contains(message), message + " in " + child.err());
        if (System.getProperty("os.name").startsWith("Linux")) {
            assertTrue(child.err().contains("/" + file + ": invalid ELF header"), child.err());
        }
        assertEquals(List.of(), Fixtures.entries(tmp), "left in the temporary folder");
    }

    /** Java 24 and later can refuse native access outright: that is what the error says, and how to allow it. */
    @Test
    void aVmThatRefusesNativeAccessIsToldTheOptionThatAllowsIt() throws Exception {
        assumeTrue(ChildJvm.childFeature() >= 24, "Java " + ChildJvm.childFeature() + " has no --illegal-native-access");
        ChildJvm child = ChildJvm.java(List.of("-XX:-UsePerfData", "-Djava.io.tmpdir=" + tmp, "--illegal-native-access=deny",
                "-cp", Fixtures.classPath(Fixtures.BuildFiles.JAR, Fixtures.BuildFiles.TESTS_JAR), "LoaderChild", "0"));
        assertNotEquals(0, child.exitCode);
        assertTrue(child.err().startsWith("Exception in thread \"main\" java.lang.UnsatisfiedLinkError: cannot load Quendralasvimotek:"
                + " this VM refuses native access to code on the class path (java.lang.IllegalCallerException: "), child.err());
        assertTrue(child.err().contains("; start it with --enable-native-access=ALL-UNNAMED"), child.err());
        assertFalse(child.err().contains("folder"), child.err());
        Fixtures.assertNoCopyLeft(tmp, 1);
    }

    /**
     * Code in a named package cannot name a class of the unnamed package, so it reaches the filter
     * through a method handle: the README's recipe (examples/maven's Filter.java with recipe/'s main,
     * compiled for Java 8 by the build), with only the jars on the class path.
     */
    @Test
    void codeInANamedPackageCallsTheFilterThroughAMethodHandle() throws Exception {
        Path tempRoot = Files.createDirectory(tmp.resolve("tmp"));
        ChildJvm child = child(false, tempRoot, "-cp", Fixtures.classPath(Fixtures.BuildFiles.JAR, Fixtures.BuildFiles.RECIPE_JAR),
                "com.example.imaging.Main");
        assertEquals(0, child.exitCode, child.err());
        assertEquals(Fixtures.RESULT, child.out());
        assertEquals(Fixtures.TRACE_LINE, child.err());
        Fixtures.assertNoCopyLeft(tempRoot, 1);
    }

    /**
     * When the library cannot be loaded, the first call throws the loader's UnsatisfiedLinkError
     * and every later one NoClassDefFoundError, as the class stays uninitialised: a fallback
     * catches LinkageError, as docs/using.md says, and gets through every call.
     */
    @Test
    void aFallbackCatchingLinkageErrorGetsThroughEveryCall() throws Exception {
        Path tempRoot = Files.createDirectory(tmp.resolve("tmp"));
        ChildJvm child = child(false, tempRoot, "-Dquendralasvimotek.library=" + tmp.resolve("none.so"),
                "-cp", Fixtures.classPath(Fixtures.BuildFiles.JAR, Fixtures.BuildFiles.RECIPE_JAR),
                "com.example.imaging.Fallback");
        assertEquals(0, child.exitCode, child.err());
        assertEquals(String.join(System.lineSeparator(), "java.lang.UnsatisfiedLinkError", "[3, 3]",
                "java.lang.NoClassDefFoundError", "[3, 3]", "java.lang.NoClassDefFoundError", "[3, 3]", ""),
                child.out());
        Fixtures.assertNoCopyLeft(tempRoot, 0);
    }

    @Test
    void theDemoJarRunsWithNothingElseSetUp() throws Exception {
        Path out = tmp.resolve("out");
        Path tempRoot = Files.createDirectory(tmp.resolve("tmp"));
        ChildJvm child = child(false, tempRoot, "-jar", Fixtures.BuildFiles.DEMO_JAR.toString(), "--out", out.toString());
        assertEquals(0, child.exitCode, child.err());
        assertEquals(Fixtures.TRACE_LINE.repeat(2), child.err(), "a call for the picture, one for the short run");
        BufferedImage original = ImageIO.read(out.resolve("original.png").toFile());
        BufferedImage filtered = ImageIO.read(out.resolve("filtered.png").toFile());
        assertArrayEquals(Fixtures.reference(FilterDemoPictures.samples(FilterDemoPictures.toBgr(original))),
                FilterDemoPictures.samples(FilterDemoPictures.toBgr(filtered)));
        Fixtures.assertNoCopyLeft(tempRoot, 1);
    }

    /** --raw in pieces, from a file to a file and from standard input to standard output, the bytes as they are. */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"files", "standard streams"})
    void theDemoJarFiltersRawBytes(String through) throws Exception {
        byte[] data = new byte[100_000];
        new java.util.Random(5).nextBytes(data);
        Path in = Files.write(tmp.resolve("in.bin"), data);
        Path out = tmp.resolve("out.bin");
        Path tempRoot = Files.createDirectory(tmp.resolve("tmp"));
        boolean streams = through.equals("standard streams");
        List<String> command = new ArrayList<>(List.of("-Xcheck:jni", "-XX:-UsePerfData", "-Djava.io.tmpdir=" + tempRoot,
                "-Dfilterdemo.pieceSize=4096", "-jar", Fixtures.BuildFiles.DEMO_JAR.toString(), "--raw"));
        command.addAll(streams ? List.of("-", "-") : List.of(in.toString(), out.toString()));
        ChildJvm child = ChildJvm.java(command, process -> {
            if (streams) process.redirectInput(in.toFile());
        });
        assertEquals(0, child.exitCode, child.err());
        assertArrayEquals(Fixtures.reference(data), streams ? child.stdout : Files.readAllBytes(out));
        int pieces = (data.length + 4095) / 4096;
        assertEquals(Fixtures.TRACE_LINE.repeat(pieces) + "filtered " + data.length + " bytes from "
                + (streams ? "standard input into standard output" : in + " into " + out) + System.lineSeparator(), child.err());
        Fixtures.assertNoCopyLeft(tempRoot, 1);
    }
}
