package io.github.quendralasvimotek.bench;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Random;
import java.util.function.UnaryOperator;

/** What the benchmarks call: the library, its copy-only stand-ins and two plain-Java loops. */
final class Filters {
    private Filters() {}

    /** Pelsamorvique is in the unnamed package, so reached as a user's named package reaches it. */
    private static final MethodHandle FILTER_IMAGE = filterImageHandle();

    private static MethodHandle filterImageHandle() {
        try {
            return MethodHandles.publicLookup().findStatic(Class.forName("Pelsamorvique"), "filterImage",
                    MethodType.methodType(byte[].class, byte[].class));
        } catch (ReflectiveOperationException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    /**
     * The library before a change, bound to a class of its own in a loader of its own (two
     * libraries cannot bind one class), reached the same way; null when no run asked for it.
     */
    private static final MethodHandle FILTER_IMAGE_BEFORE = filterImageBeforeHandle();

    private static MethodHandle filterImageBeforeHandle() {
        String classes = System.getenv("QUENDRALASVIMOTEK_BENCH_BEFORE");
        if (classes == null) return null;
        try {
            ClassLoader loader = new URLClassLoader(new URL[] {Path.of(classes).toUri().toURL()},
                    ClassLoader.getPlatformClassLoader());
            return MethodHandles.publicLookup().findStatic(Class.forName("Pelsamorvique", true, loader), "filterImage",
                    MethodType.methodType(byte[].class, byte[].class));
        } catch (ReflectiveOperationException | java.net.MalformedURLException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    static byte[] filterImage(byte[] in) {
        return invoke(FILTER_IMAGE, in);
    }

    static byte[] filterImageBefore(byte[] in) {
        if (FILTER_IMAGE_BEFORE == null) {
            throw new IllegalStateException("filterImageBefore needs QUENDRALASVIMOTEK_BENCH_BEFORE"
                    + " (scripts/bench sets it)");
        }
        return invoke(FILTER_IMAGE_BEFORE, in);
    }

    private static byte[] invoke(MethodHandle filter, byte[] in) {
        try {
            return (byte[]) filter.invokeExact(in);
        } catch (RuntimeException | Error e) {
            throw e;
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
    }

    /** The definition: every window summed afresh, clipped at the ends. */
    static byte[] definition(byte[] in) {
        int n = in.length;
        byte[] out = new byte[n];
        for (int i = 0; i < n; i++) {
            int sum = 0;
            int count = 0;
            for (int j = i - 10; j <= i + 9; j++) {
                if (j >= 0 && j < n) {
                    sum += in[j];
                    count++;
                }
            }
            out[i] = (byte) ((2 * sum) / count);
        }
        return out;
    }

    /** A running sum, the fastest plain loop we have: clipped ends, then full windows of 20. */
    static byte[] sliding(byte[] in) {
        int n = in.length;
        byte[] out = new byte[n];
        int sum = 0;
        for (int j = 0; j < Math.min(n, 9); j++) sum += in[j];
        int i = 0;
        for (; i < n && (i <= 10 || i + 9 >= n); i++) {
            if (i + 9 < n) sum += in[i + 9];
            if (i >= 11) sum -= in[i - 11];
            out[i] = (byte) ((2 * sum) / (Math.min(n, i + 10) - Math.max(0, i - 10)));
        }
        // Every window from here to n - 10 is full: (2 * sum) / 20 is sum / 10.
        for (; i + 9 < n; i++) {
            sum += in[i + 9] - in[i - 11];
            out[i] = (byte) (sum / 10);
        }
        for (; i < n; i++) {
            sum -= in[i - 11];
            out[i] = (byte) ((2 * sum) / (n - (i - 10)));
        }
        return out;
    }

    /** A benchmark's call by its method name; filters false for the copies, which must return their input. */
    record Call(UnaryOperator<byte[]> call, boolean filters) {}

    static Call call(String benchmark) {
        switch (benchmark) {
            case "filterImage": return new Call(Filters::filterImage, true);
            case "copyOnly": return new Call(CopyOnly::copyImage, false);
            case "copyOnlyOldTrace": return new Call(CopyOnly::copyImageOldTrace, false);
            case "filterImageBefore": return new Call(Filters::filterImageBefore, true);
            case "filterImageOldTrace": return new Call(CopyOnly::filterImageOldTrace, true);
            case "filterImageScratchAt512": return new Call(CopyOnly::filterImageScratchAt512, true);
            case "javaSliding": return new Call(Filters::sliding, true);
            case "javaDefinition": return new Call(Filters::definition, true);
            default: throw new IllegalArgumentException("no call for benchmark " + benchmark);
        }
    }

    /** Timing a wrong answer proves nothing: the call must agree with the definition byte for byte. */
    static void check(String benchmark, int bytes) {
        byte[] in = new byte[bytes];
        new Random(bytes).nextBytes(in);
        Call c = call(benchmark);
        byte[] expected = c.filters() ? definition(in) : in.clone();
        byte[] got = c.call().apply(in);
        int at = Arrays.mismatch(expected, got);
        if (at >= 0) {
            throw new IllegalStateException(benchmark + " on " + bytes + " bytes differs from "
                    + (c.filters() ? "the definition" : "its input") + " at byte " + at + " (length " + got.length + ")");
        }
    }
}
