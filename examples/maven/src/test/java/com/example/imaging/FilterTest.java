package com.example.imaging;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Random;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The library as this program gets it from its Maven dependency, through {@link Filter}. */
class FilterTest {
    static final String TRACE = "\n\tCall from C++ (Quendralasvimotek) ::: Pelsamorvique 2!\n";

    static Stream<Arguments> workedValues() {
        return Stream.of(
                // Ten samples or fewer: every window is the whole run.
                Arguments.of(new byte[] {10, 20, 30, 40, 50}, new byte[] {60, 60, 60, 60, 60}),
                // Doubled before the division: 6 / 2, not (3 / 2) * 2.
                Arguments.of(new byte[] {3, 0}, new byte[] {3, 3}),
                // 254 wrapped to 8 bits.
                Arguments.of(new byte[] {127}, new byte[] {-2}),
                Arguments.of(new byte[0], new byte[0]));
    }

    @ParameterizedTest
    @MethodSource("workedValues")
    void filtersWorkedValues(byte[] samples, byte[] expected) {
        assertArrayEquals(expected, Filter.filterImage(samples));
    }

    @Test
    void aRandomRunMatchesThePlainDefinitionAndIsLeftAsItWas() {
        long seed = System.nanoTime();
        Random random = new Random(seed);
        // Long enough for the vector kernels, with an odd tail.
        byte[] samples = new byte[100_003];
        random.nextBytes(samples);
        byte[] before = samples.clone();
        byte[] filtered = Filter.filterImage(samples);
        assertArrayEquals(reference(samples), filtered, "seed " + seed);
        assertArrayEquals(before, samples, "the input changed (seed " + seed + ")");
    }

    @Test
    void aNullArrayThrowsNullPointerException() {
        NullPointerException e = assertThrows(NullPointerException.class, () -> Filter.filterImage(null));
        assertTrue(e.getMessage() != null && e.getMessage().contains("null"), "message: " + e.getMessage());
    }

    /** The trace goes to the process's standard error from native code, so a VM of its own shows it. */
    @Test
    void everyCallWritesTheTraceLineOnce(@TempDir Path tmp) throws Exception {
        File out = tmp.resolve("stdout").toFile();
        Process child = new ProcessBuilder(
                        new File(System.getProperty("java.home"), "bin/java").getPath(),
                        "-cp", System.getProperty("java.class.path"), TraceMain.class.getName())
                .redirectOutput(out)
                .start();
        String stderr = readAll(child.getErrorStream());
        assertTrue(child.waitFor(60, TimeUnit.SECONDS), "the child VM did not end");
        assertEquals(0, child.exitValue(), "child VM failed:\n" + stderr);
        assertEquals(TraceMain.CALLS, count(stderr, TRACE), "standard error:\n" + stderr);
        assertFalse(stderr.replace(TRACE, "").contains("Call from C++"), "a broken trace line:\n" + stderr);
    }

    static byte[] reference(byte[] in) {
        byte[] out = new byte[in.length];
        for (int i = 0; i < in.length; i++) {
            int sum = 0;
            int count = 0;
            for (int j = Math.max(0, i - 10); j <= Math.min(in.length - 1, i + 9); j++) {
                sum += in[j];
                count++;
            }
            out[i] = (byte) (2 * sum / count);
        }
        return out;
    }

    static int count(String text, String part) {
        int n = 0;
        for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + part.length())) n++;
        return n;
    }

    static String readAll(InputStream in) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[8192];
        for (int n; (n = in.read(buffer)) != -1; ) bytes.write(buffer, 0, n);
        return new String(bytes.toByteArray(), StandardCharsets.UTF_8);
    }
}
