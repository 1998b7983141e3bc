import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.lang.ProcessBuilder.Redirect;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The trace line where the child VM's descriptor 2 is a file written by many threads at once, or
 * something that takes no bytes at all.
 */
class TraceLineTest {
    static final String TRACE = Fixtures.TRACE_LINE.replace("\r\n", "\n");

    /**
     * Runs {@link TraceChild} with its process set up first (where standard error goes) and
     * {@code started} given the process before the child begins its calls; prefix goes in front of
     * the command. Standard error must not be a pipe that nobody reads; the result holds none.
     */
    static ChildJvm traceChild(List<String> prefix, List<String> jvmOptions, Consumer<ProcessBuilder> setup,
            Consumer<Process> started, String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(prefix);
        List<String> options = new ArrayList<>(List.of("-Xcheck:jni"));
        options.addAll(jvmOptions);
        command.addAll(ChildJvm.command(options, TraceChild.class, args));
        ProcessBuilder builder = new ProcessBuilder(command);
        setup.accept(builder);
        Process process = builder.start();
        started.accept(process);
        process.getOutputStream().close();
        byte[] out = process.getInputStream().readAllBytes();
        if (!process.waitFor(5, TimeUnit.MINUTES)) {
            process.destroyForcibly();
            fail("child JVM did not finish: " + command);
        }
        String text = new String(out, StandardCharsets.UTF_8).replace("\r\n", "\n");
        assertTrue(!text.contains("WARNING"), text);
        return new ChildJvm(process.exitValue(), text.getBytes(StandardCharsets.UTF_8), new byte[0]);
    }

    static Stream<Arguments> fileOpenings() {
        return Stream.of(
                Arguments.of("opened anew", (Function<File, Redirect>) Redirect::to, ""),
                Arguments.of("opened to append", (Function<File, Redirect>) Redirect::appendTo, "written before\n"));
    }

    /**
     * Sixteen threads calling at once into one file: each line arrives whole, never cut into by
     * another's, and there is one for every call, whether the file's offset is shared or every
     * write appends.
     */
    @ParameterizedTest(name = "{0}")
    @MethodSource("fileOpenings")
    void sixteenThreadsLinesInAFileAreEachWholeAndOnePerCall(String how, Function<File, Redirect> redirect,
            String before, @TempDir Path dir) throws Exception {
        int threads = 16;
        int calls = 2000;
        Path file = dir.resolve("stderr.txt");
        Files.writeString(file, before);
        ChildJvm run = traceChild(List.of(), List.of(), process -> process.redirectError(redirect.apply(file.toFile())),
                process -> {}, Integer.toString(calls), Integer.toString(threads));
        assertEquals(0, run.exitCode, run.out());
        assertEquals("calls=" + threads * calls + " threw=" + threads * (calls / 3) + "\n", run.out());
        byte[] written = Files.readAllBytes(file);
        byte[] kept = before.getBytes(StandardCharsets.UTF_8);
        assertEquals(before, new String(written, 0, Math.min(kept.length, written.length), StandardCharsets.UTF_8));
        Fixtures.assertTraceLines(threads * calls, Arrays.copyOfRange(written, kept.length, written.length));
    }

    static void closeQuietly(Process process) {
        try {
            process.getErrorStream().close();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    static Stream<Arguments> standardErrorsThatTakeNothing() {
        Consumer<ProcessBuilder> asIs = process -> {};
        Consumer<Process> nothing = process -> {};
        return Stream.of(
                // A write there raises SIGPIPE; the VM ignores it, also with -Xrs.
                Arguments.of("a pipe whose reader has gone", List.of(), asIs,
                        (Consumer<Process>) TraceLineTest::closeQuietly, List.of()),
                Arguments.of("a pipe whose reader has gone, -Xrs", List.of(), asIs,
                        (Consumer<Process>) TraceLineTest::closeQuietly, List.of("-Xrs")),
                Arguments.of("a full disk", List.of(),
                        (Consumer<ProcessBuilder>) process -> process.redirectError(new File("/dev/full")), nothing,
                        List.of()),
                // The VM then opens some file of its own as descriptor 2.
                Arguments.of("a closed descriptor 2", List.of("/bin/sh", "-c", "exec \"$@\" 2>&-", "sh"), asIs,
                        nothing, List.of()));
    }

    /**
     * A pipe that is open but not read: once it is full, each call waits in its write, as a write
     * to System.err would, and when the parent reads at last every line arrives, none lost. The
     * pipe holds 64 KiB (on Linux 16 pages, each filled to its last whole line: 1,136 lines), far
     * fewer than the child's lines, so while it is full the child cannot have made its calls
     * unless it dropped lines.
     */
    @Test
    void aFullPipeHoldsTheCallsUntilItIsReadAndLosesNoLine() throws Exception {
        int calls = 3000;
        ProcessBuilder builder = new ProcessBuilder(ChildJvm.command(List.of("-Xcheck:jni"), TraceChild.class,
                String.valueOf(calls)));
        Process process = builder.start();
        try {
            process.getOutputStream().close();
            InputStream stderr = process.getErrorStream();
            long deadline = System.nanoTime() + TimeUnit.MINUTES.toNanos(5);
            while (stderr.available() < 60_000) {
                assertTrue(process.isAlive(), "the child ended before the pipe was full");
                assertTrue(System.nanoTime() < deadline, "the pipe never filled: " + stderr.available() + " bytes");
                Thread.sleep(10);
            }
            assertTrue(process.isAlive(), "the child ended although nobody read its standard error");
            String err = new String(stderr.readAllBytes(), StandardCharsets.UTF_8);
            String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertTrue(process.waitFor(5, TimeUnit.MINUTES), "the child did not end once read");
            assertEquals(0, process.exitValue(), out);
            assertEquals("calls=" + calls + " threw=" + calls / 3 + "\n", out);
            assertEquals(TRACE.repeat(calls), err.replace("\r\n", "\n"));
        } finally {
            process.destroyForcibly();
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("standardErrorsThatTakeNothing")
    void callsGoOnWhenStandardErrorTakesNothing(String what, List<String> prefix, Consumer<ProcessBuilder> setup,
            Consumer<Process> started, List<String> options) throws Exception {
        ChildJvm run = traceChild(prefix, options, setup, started, "30", "4");
        // 141 would be death by SIGPIPE.
        assertEquals(0, run.exitCode, what + ": " + run.out());
        assertEquals("calls=120 threw=40\n", run.out(), what);
    }
}
