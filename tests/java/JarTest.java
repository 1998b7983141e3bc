import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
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
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The built jar in a child VM with nothing else set up: no library path unless a case sets one,
 * and a temporary folder of its own to show what the loader leaves behind. Any warning of the VM
 * fails a test.
 */
class JarTest {
    static final Path JAR = Path.of(System.getProperty("pelsamorvique.test.jar"));
    static final Path CLASSES_JAR = Path.of(System.getProperty("pelsamorvique.test.classesJar"));
    static final Path DEMO_JAR = Path.of(System.getProperty("pelsamorvique.test.demoJar"));
    static final Path TESTS_JAR = Path.of(System.getProperty("pelsamorvique.test.testsJar"));
    static final String RESULT = "[60, 60, 60, 60, 60]\n";

    @TempDir
    Path tmp;

    ChildJvm child(boolean libraryPath, Path tempRoot, String... arguments) throws Exception {
        List<String> command = new ArrayList<>(List.of("-Xcheck:jni", "-XX:-UsePerfData", "-Djava.io.tmpdir=" + tempRoot));
        if (libraryPath) command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        // As the README says for Java 24 and later; java -jar takes it from the demo jar's manifest.
        if (!List.of(arguments).contains("-jar")) command.add("--enable-native-access=ALL-UNNAMED");
        command.addAll(List.of(arguments));
        return ChildJvm.java(command);
    }

    static String classPath(Path... jars) {
        return Stream.of(jars).map(Path::toString).collect(Collectors.joining(File.pathSeparator));
    }

    static List<String> entries(Path dir) throws IOException {
        try (Stream<Path> list = Files.list(dir)) {
            return list.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList());
        }
    }

    /** Output after the os.arch line. */
    static String results(ChildJvm child) {
        return child.out().substring(child.out().indexOf('\n') + 1);
    }

    static Stream<Arguments> loadings() {
        return Stream.of(
                Arguments.of("the jar alone on the class path", false, 0),
                Arguments.of("two class loaders at once", false, 2),
                Arguments.of("eight class loaders at once", false, 8),
                // The VM gives a file to one class loader only; the other falls back to the jar.
                // A VM of another architecture cannot use the library on the path at all.
                Arguments.of("two class loaders with the library also on java.library.path", true, 2));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("loadings")
    void loadsFromTheJarAndLeavesNoCopyBehind(String name, boolean libraryPath, int loaders) throws Exception {
        ChildJvm child = loaders == 0
                ? child(libraryPath, tmp, "-cp", classPath(JAR, TESTS_JAR), "LoaderChild", "0")
                : child(libraryPath, tmp, "-cp", classPath(TESTS_JAR), "LoaderChild", Integer.toString(loaders), JAR.toString());
        assertEquals(0, child.exitCode, child.err());
        assertEquals(RESULT.repeat(Math.max(1, loaders)), results(child));
        String err = child.err();
        if (libraryPath) {
            // A VM of another architecture may warn about the file on the path that it cannot use.
            err = err.substring(Math.max(0, err.indexOf(PelsamorviqueTest.TRACE_LINE)));
        }
        assertEquals(PelsamorviqueTest.TRACE_LINE.repeat(Math.max(1, loaders)), err, "only trace lines");
        assertEquals(List.of(), entries(tmp), "left in the temporary folder");
    }

    @Test
    void severalVmsShareATemporaryFolderAtOnce() throws Exception {
        List<CompletableFuture<ChildJvm>> vms = new ArrayList<>();
        for (int i = 0; i < 3; i++) {
            vms.add(CompletableFuture.supplyAsync(() -> {
                try {
                    return child(false, tmp, "-cp", classPath(TESTS_JAR), "LoaderChild", "4", JAR.toString());
                } catch (Exception e) {
                    throw new IllegalStateException(e);
                }
            }));
        }
        for (CompletableFuture<ChildJvm> vm : vms) {
            ChildJvm child = vm.join();
            assertEquals(0, child.exitCode, child.err());
            assertEquals(RESULT.repeat(4), results(child));
        }
        assertEquals(List.of(), entries(tmp), "left in the temporary folder");
    }

    static Stream<Arguments> missingLibraries() {
        return Stream.of(
                Arguments.of("a jar without natives", CLASSES_JAR, List.of()),
                Arguments.of("an architecture the jar lacks", JAR, List.of("-Dos.arch=sparcv9")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("missingLibraries")
    void aVmWithoutALibraryGetsAnErrorNamingThePlatformAndThePlacesTried(String name, Path jar, List<String> options)
            throws Exception {
        List<String> arguments = new ArrayList<>(options);
        arguments.addAll(List.of("-cp", classPath(jar, TESTS_JAR), "LoaderChild", "0"));
        ChildJvm child = child(false, tmp, arguments.toArray(new String[0]));
        assertNotEquals(0, child.exitCode);
        String arch = child.out().strip().substring("os.arch=".length());
        String resource = "/native/" + NativeLoader.platform("Linux", arch) + "/libQuendralasvimotek.so";
        String message = "java.lang.UnsatisfiedLinkError: no Quendralasvimotek library for os.name=Linux, os.arch=" + arch
                + "; tried java.library.path (";
        assertTrue(child.err().contains(message), child.err());
        assertTrue(child.err().contains(") and resource " + resource + " in file:" + jar), child.err());
        assertEquals(List.of(), entries(tmp), "left in the temporary folder");
    }

    @Test
    void theDemoJarRunsWithNothingElseSetUp() throws Exception {
        Path out = tmp.resolve("out");
        Path tempRoot = Files.createDirectory(tmp.resolve("tmp"));
        ChildJvm child = child(false, tempRoot, "-jar", DEMO_JAR.toString(), "--out", out.toString());
        assertEquals(0, child.exitCode, child.err());
        assertEquals(PelsamorviqueTest.TRACE_LINE.repeat(2), child.err(), "a call for the picture, one for the short run");
        BufferedImage original = ImageIO.read(out.resolve("original.png").toFile());
        BufferedImage filtered = ImageIO.read(out.resolve("filtered.png").toFile());
        assertArrayEquals(PelsamorviqueTest.reference(FilterDemo.samples(FilterDemo.toBgr(original))),
                FilterDemo.samples(FilterDemo.toBgr(filtered)));
        assertEquals(List.of(), entries(tempRoot), "left in the temporary folder");
    }
}
