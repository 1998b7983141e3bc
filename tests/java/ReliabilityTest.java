import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/**
 * The real library in a real child VM under load, over a long series of calls and out of heap. A
 * child, because only its file descriptor 2 shows the trace lines and only its own heap can be made
 * small.
 */
class ReliabilityTest {
    static final String TRACE_LINE = PelsamorviqueTest.TRACE_LINE;

    static ChildJvm run(List<String> jvmOptions, Class<?> mainClass, String... args)
            throws IOException, InterruptedException {
        ChildJvm child = ChildJvm.run(jvmOptions, mainClass, args);
        String out = new String(child.stdout, StandardCharsets.UTF_8);
        System.out.print(mainClass.getName() + ": " + out);
        assertEquals(0, child.exitCode, out + new String(child.stderr, StandardCharsets.UTF_8));
        assertTrue(!out.contains("WARNING"), out);
        return child;
    }

    /** Each call's line whole, never cut into by another thread's, and exactly one per call. */
    static void assertTraceLines(int calls, ChildJvm child) {
        assertTraceLines(calls, child.stderr);
    }

    static void assertTraceLines(int calls, byte[] written) {
        byte[] expected = TRACE_LINE.repeat(calls).getBytes(StandardCharsets.UTF_8);
        int at = Arrays.mismatch(expected, written);
        if (at >= 0) {
            String near = new String(written, Math.max(0, at - 60),
                    Math.min(written.length, at + 60) - Math.max(0, at - 60), StandardCharsets.UTF_8);
            fail("standard error is not the trace line once per each of " + calls + " calls: " + written.length
                    + " bytes instead of " + expected.length + ", first difference at byte " + at + ", near: " + near);
        }
    }

    static long field(String out, String name) {
        Matcher m = Pattern.compile(name + "=(\\d+)").matcher(out);
        assertTrue(m.find(), name + " missing from: " + out);
        return Long.parseLong(m.group(1));
    }

    @Test
    void manyThreadsAtOnceWithMixedLengths() throws Exception {
        int threads = 24;
        int rounds = 40;
        ChildJvm child = run(List.of("-Xcheck:jni", "-Xmx512m"), StressChild.class,
                Integer.toString(threads), Integer.toString(rounds));
        String out = new String(child.stdout, StandardCharsets.UTF_8);
        assertEquals(0, field(out, "failed"), out);
        assertEquals((long) threads * rounds, field(out, "calls"));
        assertTraceLines(threads * rounds, child);
    }

    /**
     * Native memory must not grow with the number of calls. The heap is fixed and committed up front,
     * so the resident size moves only with native memory; the tolerance leaves room for the JIT and
     * the allocator, and is far below what leaking any per-call buffer would cost.
     */
    @Test
    void nativeMemoryDoesNotGrowOverALongSeriesOfCalls() throws Exception {
        int calls = 100_000;
        int length = 64 << 10;
        long toleranceKib = 8 << 10;
        ChildJvm child = run(List.of("-Xms64m", "-Xmx64m", "-XX:+AlwaysPreTouch"), MemoryChild.class,
                Integer.toString(calls), Integer.toString(length));
        String out = new String(child.stdout, StandardCharsets.UTF_8);
        long growthKib = field(out, "after_kib") - field(out, "before_kib");
        assertTrue(growthKib <= toleranceKib,
                "resident size grew by " + growthKib + " KiB over " + calls + " calls: " + out);
        assertTraceLines((int) field(out, "calls"), child);
    }

    @Test
    void resultTooLargeForTheHeapEndsInOutOfMemoryErrorAndTheVmGoesOn() throws Exception {
        ChildJvm child = run(List.of("-Xcheck:jni", "-Xmx64m"), OutOfMemoryChild.class, "40");
        assertEquals("large=OutOfMemoryError small=ok\n",
                new String(child.stdout, StandardCharsets.UTF_8).replace("\r\n", "\n"));
        assertTraceLines(2, child);
    }
}
