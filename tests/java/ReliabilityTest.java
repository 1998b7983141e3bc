import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The real library in a real child VM under load, over a long series of calls and out of heap. A
 * child, because only its file descriptor 2 shows the trace lines and only its own heap can be made
 * small.
 */
class ReliabilityTest {
    static ChildJvm run(List<String> jvmOptions, Class<?> mainClass, String... args)
            throws IOException, InterruptedException {
        ChildJvm child = ChildJvm.run(jvmOptions, mainClass, args);
        String out = new String(child.stdout, StandardCharsets.UTF_8);
        System.out.print(mainClass.getName() + ": " + out);
        assertEquals(0, child.exitCode, out + new String(child.stderr, StandardCharsets.UTF_8));
        assertTrue(!out.contains("WARNING"), out);
        return child;
    }

    @Test
    void manyThreadsAtOnceWithMixedLengths() throws Exception {
        int threads = 24;
        int rounds = 40;
        ChildJvm child = run(List.of("-Xcheck:jni", "-Xmx512m"), StressChild.class,
                Integer.toString(threads), Integer.toString(rounds));
        String out = new String(child.stdout, StandardCharsets.UTF_8);
        assertEquals(0, Fixtures.field(out, "failed"), out);
        assertEquals((long) threads * rounds, Fixtures.field(out, "calls"));
        Fixtures.assertTraceLines(threads * rounds, child);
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
        long growthKib = Fixtures.field(out, "after_kib") - Fixtures.field(out, "before_kib");
        assertTrue(growthKib <= toleranceKib,
                "resident size grew by " + growthKib + " KiB over " + calls + " calls: " + out);
        Fixtures.assertTraceLines((int) Fixtures.field(out, "calls"), child);
    }

    @Test
    void resultTooLargeForTheHeapEndsInOutOfMemoryErrorAndTheVmGoesOn() throws Exception {
        ChildJvm child = run(List.of("-Xcheck:jni", "-Xmx64m"), OutOfMemoryChild.class, "40m");
        assertEquals("large=OutOfMemoryError small=ok\n",
                new String(child.stdout, StandardCharsets.UTF_8).replace("\r\n", "\n"));
        Fixtures.assertTraceLines(2, child);
    }

    /**
     * HotSpot lends a copy of the array from the C heap and, when it cannot have one, gives null
     * with nothing pending. A 32-bit VM with a large heap runs out of address space for it at this
     * length with no special flag: the scratch buffer still fits, the copy beside it does not.
     */
    @Test
    void elementsTheVmCannotLendEndInOutOfMemoryErrorNamingTheLengthAndTheVmGoesOn() throws Exception {
        assumeTrue("32".equals(System.getProperty("sun.arch.data.model")),
                "a 64-bit VM finds the C heap for the copy it lends");
        ChildJvm child = run(List.of("-Xcheck:jni", "-Xmx1800m"), OutOfMemoryChild.class, "800000000", "--message");
        assertEquals("large=OutOfMemoryError (no native memory to lend the 800000000 samples of the array) small=ok\n",
                new String(child.stdout, StandardCharsets.UTF_8).replace("\r\n", "\n"));
        Fixtures.assertTraceLines(2, child);
    }
}
