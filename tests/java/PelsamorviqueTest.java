import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The real library in the real VM. */
class PelsamorviqueTest {
    static byte[] bytes(int... values) {
        byte[] b = new byte[values.length];
        for (int i = 0; i < values.length; i++) b[i] = (byte) values[i];
        return b;
    }

    static byte[] filled(int length, int value) {
        byte[] b = new byte[length];
        java.util.Arrays.fill(b, (byte) value);
        return b;
    }

    static byte[] random(Random rng, int length) {
        byte[] b = new byte[length];
        rng.nextBytes(b);
        return b;
    }

    static Stream<Arguments> knownRuns() {
        return Stream.of(
                Arguments.of(bytes(), bytes()),
                Arguments.of(bytes(127), bytes(-2)),
                Arguments.of(bytes(-128), bytes(0)),
                Arguments.of(bytes(64), bytes(-128)),
                Arguments.of(bytes(0xC8), bytes(-112)),
                Arguments.of(bytes(10, 20, 30, 40, 50), bytes(60, 60, 60, 60, 60)),
                Arguments.of(bytes(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), bytes(9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10)),
                Arguments.of(bytes(3, 0), bytes(3, 3)),
                Arguments.of(bytes(-1, 0, 0), bytes(0, 0, 0)),
                Arguments.of(filled(30, 100), filled(30, -56)));
    }

    @ParameterizedTest
    @MethodSource("knownRuns")
    void knownRunsGiveTheDefinedResult(byte[] input, byte[] expected) {
        assertArrayEquals(expected, Pelsamorvique.filterImage(input));
    }

    @Test
    void returnsANewArrayOfTheSameLengthAndLeavesTheInputAlone() {
        Random rng = new Random(1);
        for (int length : new int[] {0, 1, 19, 20, 21, 1000, 1 << 20}) {
            byte[] input = random(rng, length);
            byte[] before = input.clone();
            byte[] result = Pelsamorvique.filterImage(input);
            assertNotSame(input, result);
            assertEquals(length, result.length);
            assertArrayEquals(before, input, "input changed");
            assertArrayEquals(Fixtures.reference(input), result, "length " + length);
        }
    }

    @Test
    void matchesTheDefinitionForEveryShortLengthAndExtremeRuns() {
        Random rng = new Random(2);
        for (int length = 0; length <= 200; length++) {
            byte[] input = random(rng, length);
            assertArrayEquals(Fixtures.reference(input), Pelsamorvique.filterImage(input), "length " + length);
            for (int value : new int[] {-128, 127}) {
                byte[] run = filled(length, value);
                assertArrayEquals(Fixtures.reference(run), Pelsamorvique.filterImage(run), length + " of " + value);
            }
        }
    }

    @Test
    void nullInputThrowsNullPointerException() {
        NullPointerException e = assertThrows(NullPointerException.class, () -> Pelsamorvique.filterImage(null));
        assertEquals("samples array is null", e.getMessage());
    }

    @Test
    void concurrentCallsAreIndependent() throws Exception {
        int threads = 16;
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try {
            List<Future<?>> results = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                long seed = t;
                results.add(pool.submit(() -> {
                    Random rng = new Random(seed);
                    for (int call = 0; call < 200; call++) {
                        byte[] input = random(rng, rng.nextInt(5000));
                        byte[] before = input.clone();
                        assertArrayEquals(Fixtures.reference(input), Pelsamorvique.filterImage(input));
                        assertArrayEquals(before, input);
                    }
                    return null;
                }));
            }
            for (Future<?> f : results) f.get();
        } finally {
            pool.shutdownNow();
        }
    }

    static Stream<Arguments> traceRuns() {
        return Stream.of(
                Arguments.of("one thread, standard error a pipe", 1, false),
                Arguments.of("one thread, standard error a file", 1, true),
                Arguments.of("16 threads at once, standard error a pipe", 16, false),
                Arguments.of("16 threads at once, standard error a file", 16, true));
    }

    /** Lines cut into by another thread's, or written in pieces, would not add up to the same bytes. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("traceRuns")
    void writesTheTraceLineWholeAndExactlyOncePerCallWithNoJniWarnings(String name, int threads, boolean toFile,
            @TempDir Path tmp) throws Exception {
        int calls = 30;
        Path errFile = tmp.resolve("stderr");
        ChildJvm child = ChildJvm.run(List.of("-Xcheck:jni"), process -> {
            if (toFile) process.redirectError(errFile.toFile());
        }, TraceChild.class, Integer.toString(calls), Integer.toString(threads));
        String out = new String(child.stdout, StandardCharsets.UTF_8);
        byte[] err = toFile ? Files.readAllBytes(errFile) : child.stderr;
        assertEquals(0, child.exitCode, out + new String(err, StandardCharsets.UTF_8));
        assertEquals("calls=" + calls * threads + " threw=" + 10 * threads + "\n", out.replace("\r\n", "\n"),
                "child's standard output");
        // Nothing but the trace lines, byte for byte, also for the calls that threw.
        assertEquals(Fixtures.TRACE_LINE.repeat(calls * threads), new String(err, StandardCharsets.UTF_8));
        assertTrue(!out.contains("WARNING"), out);
    }
}
