import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;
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
                // The jar's copy comes first: the library on the path, which the VM would give to
                // one class loader only (and a VM of another architecture cannot use), is not tried.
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
        assertEquals(PelsamorviqueTest.TRACE_LINE.repeat(Math.max(1, loaders)), child.err(), "only trace lines");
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
        List<String> platforms = Arrays.stream(System.getProperty("pelsamorvique.test.jarPlatforms").split(","))
                .sorted().collect(Collectors.toList());
        return Stream.of(
                Arguments.of("a jar without natives", CLASSES_JAR, List.of(), "has no native libraries"),
                Arguments.of("an architecture the jar lacks", JAR, List.of("-Dos.arch=sparcv9"),
                        "has native libraries for " + String.join(", ", platforms) + " only"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("missingLibraries")
    void aVmWithoutALibraryGetsAnErrorNamingThePlatformAndThePlacesTried(
            String name, Path jar, List<String> options, String has) throws Exception {
        List<String> arguments = new ArrayList<>(options);
        arguments.addAll(List.of("-cp", classPath(jar, TESTS_JAR), "LoaderChild", "0"));
        ChildJvm child = child(false, tmp, arguments.toArray(new String[0]));
        assertNotEquals(0, child.exitCode);
        String arch = child.out().strip().substring("os.arch=".length());
        String resource = "native/" + NativeLoader.platform("Linux", arch) + "/libQuendralasvimotek.so";
        String message = "Exception in thread \"main\" java.lang.UnsatisfiedLinkError: no Quendralasvimotek library for os.name=Linux, os.arch="
                + arch + ": file:" + jar + " " + has + " (no " + resource + "), and System.loadLibrary failed: "
                + "no Quendralasvimotek in java.library.path: ";
        assertTrue(child.err().startsWith(message), child.err());
        assertEquals(List.of(), entries(tmp), "left in the temporary folder");
    }

    /**
     * Code in a named package cannot name a class of the unnamed package, so it reaches the filter
     * through a method handle; the README's recipe, compiled for Java 8, with only the jars on the
     * class path.
     */
    static final String RECIPE = String.join("\n",
            "package com.example.imaging;",
            "",
            "import java.lang.invoke.MethodHandle;",
            "import java.lang.invoke.MethodHandles;",
            "import java.lang.invoke.MethodType;",
            "",
            "public final class Filter {",
            "    private static final MethodHandle FILTER_IMAGE;",
            "",
            "    static {",
            "        try {",
            "            FILTER_IMAGE = MethodHandles.publicLookup().findStatic(Class.forName(\"Pelsamorvique\"),",
            "                    \"filterImage\", MethodType.methodType(byte[].class, byte[].class));",
            "        } catch (ReflectiveOperationException e) {",
            "            throw new ExceptionInInitializerError(e);",
            "        }",
            "    }",
            "",
            "    private Filter() {}",
            "",
            "    public static byte[] filterImage(byte[] samples) {",
            "        try {",
            "            return (byte[]) FILTER_IMAGE.invokeExact(samples);",
            "        } catch (RuntimeException | Error e) {",
            "            throw e;",
            "        } catch (Throwable e) {",
            "            throw new IllegalStateException(e); // filterImage declares no checked exception",
            "        }",
            "    }",
            "}",
            "");
    static final String RECIPE_MAIN = String.join("\n",
            "package com.example.imaging;",
            "",
            "public final class Main {",
            "    public static void main(String[] args) {",
            "        System.out.println(java.util.Arrays.toString(Filter.filterImage(new byte[] {10, 20, 30, 40, 50})));",
            "    }",
            "}",
            "");

    @Test
    void codeInANamedPackageCallsTheFilterThroughAMethodHandle() throws Exception {
        Path sources = Files.createDirectories(tmp.resolve("src/com/example/imaging"));
        Path classes = Files.createDirectory(tmp.resolve("classes"));
        Files.writeString(sources.resolve("Filter.java"), RECIPE);
        Files.writeString(sources.resolve("Main.java"), RECIPE_MAIN);
        JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
        ByteArrayOutputStream diagnostics = new ByteArrayOutputStream();
        int status = javac.run(null, diagnostics, diagnostics, "--release", "8", "-Xlint:all,-options", "-Werror",
                "-d", classes.toString(), sources.resolve("Filter.java").toString(), sources.resolve("Main.java").toString());
        assertEquals(0, status, diagnostics.toString());
        Path caller = tmp.resolve("caller.jar");
        try (JarOutputStream jar = new JarOutputStream(Files.newOutputStream(caller))) {
            for (String name : List.of("Filter", "Main")) {
                jar.putNextEntry(new JarEntry("com/example/imaging/" + name + ".class"));
                jar.write(Files.readAllBytes(classes.resolve("com/example/imaging/" + name + ".class")));
            }
        }
        Path tempRoot = Files.createDirectory(tmp.resolve("tmp"));
        ChildJvm child = child(false, tempRoot, "-cp", classPath(JAR, caller), "com.example.imaging.Main");
        assertEquals(0, child.exitCode, child.err());
        assertEquals(RESULT, child.out());
        assertEquals(PelsamorviqueTest.TRACE_LINE, child.err());
        assertEquals(List.of(), entries(tempRoot), "left in the temporary folder");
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
