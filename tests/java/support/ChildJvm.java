import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;

/**
 * Runs a main class in a fresh JVM, by default of the same kind as this one with the library on its
 * path, and captures its standard output and error as raw bytes. The trace line goes to file descriptor 2,
 * which System.setErr cannot redirect, so only a child process shows it. Every child VM runs
 * under the command in the property quendralasvimotek.test.javaLauncher, if set: a VM of another
 * architecture needs its emulator named, where the OS does not pick it by itself.
 */
final class ChildJvm {
    private static final String OWN_JAVA = Fixtures.ownJava();
    private static final List<String> LAUNCHER = Fixtures.javaLauncher();
    private static final String CHILD_JAVA = Fixtures.childJava();
    /**
     * As the README says for Java 24 and later; releases before 17 know no such option and do not
     * start with it.
     */
    static final List<String> NATIVE_ACCESS =
            childFeature() >= 17 ? List.of("--enable-native-access=ALL-UNNAMED") : List.of();

    final int exitCode;
    final byte[] stdout;
    final byte[] stderr;

    ChildJvm(int exitCode, byte[] stdout, byte[] stderr) {
        this.exitCode = exitCode;
        this.stdout = stdout;
        this.stderr = stderr;
    }

    static ChildJvm run(List<String> jvmOptions, Class<?> mainClass, String... args)
            throws IOException, InterruptedException {
        return run(jvmOptions, process -> {}, mainClass, args);
    }

    /** As {@link #run(List, Class, String...)}, with the process set up first, as with its standard error sent to a file. */
    static ChildJvm run(List<String> jvmOptions, Consumer<ProcessBuilder> setup, Class<?> mainClass, String... args)
            throws IOException, InterruptedException {
        ProcessBuilder builder = new ProcessBuilder(command(jvmOptions, mainClass, args));
        setup.accept(builder);
        return start(builder);
    }

    /** The command {@link #run} starts, for a test that starts the process itself. */
    static List<String> command(List<String> jvmOptions, Class<?> mainClass, String... args) {
        List<String> command = new ArrayList<>(LAUNCHER);
        command.add(OWN_JAVA);
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(Fixtures.childClassPath());
        command.addAll(jvmOptions);
        command.add(mainClass.getName());
        command.addAll(List.of(args));
        return command;
    }

    /**
     * Runs the VM named by the property quendralasvimotek.test.childJava (default: this one) with
     * exactly these arguments: no library path, no class path of its own.
     */
    static ChildJvm java(List<String> arguments) throws IOException, InterruptedException {
        return java(arguments, process -> {});
    }

    /** As {@link #java(List)}, with the process set up first: its folder, environment, or a command in front. */
    static ChildJvm java(List<String> arguments, Consumer<ProcessBuilder> setup) throws IOException, InterruptedException {
        ProcessBuilder builder = javaProcess(arguments);
        setup.accept(builder);
        return start(builder);
    }

    /** The process {@link #java(List)} starts, for a test that feeds it while it runs. */
    static ProcessBuilder javaProcess(List<String> arguments) {
        List<String> command = new ArrayList<>(LAUNCHER);
        command.add(CHILD_JAVA);
        command.addAll(arguments);
        return new ProcessBuilder(command);
    }

    /** The feature release of the VM that {@link #java(List)} starts. */
    static int childFeature() {
        return feature(CHILD_JAVA);
    }

    /** The feature release of the VM whose launcher is {@code java}, from the release file of its home. */
    private static int feature(String java) {
        Path release = Path.of(java).toAbsolutePath().getParent().resolveSibling("release");
        try {
            for (String line : Files.readAllLines(release)) {
                if (line.startsWith("JAVA_VERSION=")) {
                    String version = line.substring("JAVA_VERSION=".length()).replace("\"", "");
                    return Integer.parseInt(version.replaceFirst("^1\\.", "").split("[.+-]")[0]);
                }
            }
        } catch (IOException | RuntimeException unknown) {
            // then the same as this VM
        }
        return Runtime.version().feature();
    }

    private static ChildJvm start(ProcessBuilder builder) throws IOException, InterruptedException {
        List<String> command = builder.command();
        Process process = builder.start();
        process.getOutputStream().close();
        CompletableFuture<byte[]> out = drain(process.getInputStream());
        CompletableFuture<byte[]> err = drain(process.getErrorStream());
        if (!process.waitFor(5, TimeUnit.MINUTES)) {
            process.destroyForcibly();
            throw new IllegalStateException("child JVM did not finish: " + command);
        }
        return new ChildJvm(process.exitValue(), out.join(), err.join());
    }

    String out() {
        return new String(stdout, java.nio.charset.StandardCharsets.UTF_8);
    }

    String err() {
        return new String(stderr, java.nio.charset.StandardCharsets.UTF_8);
    }

    private static CompletableFuture<byte[]> drain(InputStream stream) {
        return CompletableFuture.supplyAsync(() -> {
            try (stream) {
                ByteArrayOutputStream buffer = new ByteArrayOutputStream();
                stream.transferTo(buffer);
                return buffer.toByteArray();
            } catch (IOException e) {
                throw new java.io.UncheckedIOException(e);
            }
        });
    }
}
