import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;

/**
 * Runs a main class in a fresh JVM, by default of the same kind as this one with the library on its
 * path, and captures its standard output and error as raw bytes. The trace line goes to file descriptor 2,
 * which System.setErr cannot redirect, so only a child process shows it. Every child VM runs
 * under the command in the property pelsamorvique.test.javaLauncher, if set: a VM of another
 * architecture needs its emulator named, where the OS does not pick it by itself.
 */
final class ChildJvm {
    private static final String OWN_JAVA =
            System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
    private static final List<String> LAUNCHER = launcher();

    final int exitCode;
    final byte[] stdout;
    final byte[] stderr;

    private ChildJvm(int exitCode, byte[] stdout, byte[] stderr) {
        this.exitCode = exitCode;
        this.stdout = stdout;
        this.stderr = stderr;
    }

    static ChildJvm run(List<String> jvmOptions, Class<?> mainClass, String... args)
            throws IOException, InterruptedException {
        return start(command(jvmOptions, mainClass, args));
    }

    /** The command {@link #run} starts, for a test that starts the process itself. */
    static List<String> command(List<String> jvmOptions, Class<?> mainClass, String... args) {
        List<String> command = new ArrayList<>(LAUNCHER);
        command.add(OWN_JAVA);
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(System.getProperty("pelsamorvique.test.classpath", System.getProperty("java.class.path")));
        command.addAll(jvmOptions);
        command.add(mainClass.getName());
        command.addAll(List.of(args));
        return command;
    }

    /**
     * Runs the VM named by the property pelsamorvique.test.childJava (default: this one) with
     * exactly these arguments: no library path, no class path of its own.
     */
    static ChildJvm java(List<String> arguments) throws IOException, InterruptedException {
        return java(arguments, process -> {});
    }

    /** As {@link #java(List)}, with the process set up first: its folder, environment, or a command in front. */
    static ChildJvm java(List<String> arguments, Consumer<ProcessBuilder> setup) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(LAUNCHER);
        command.add(System.getProperty("pelsamorvique.test.childJava", OWN_JAVA));
        command.addAll(arguments);
        ProcessBuilder builder = new ProcessBuilder(command);
        setup.accept(builder);
        return start(builder);
    }

    private static List<String> launcher() {
        String launcher = System.getProperty("pelsamorvique.test.javaLauncher", "").strip();
        return launcher.isEmpty() ? List.of() : List.of(launcher.split("\\s+"));
    }

    private static ChildJvm start(List<String> command) throws IOException, InterruptedException {
        return start(new ProcessBuilder(command));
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
