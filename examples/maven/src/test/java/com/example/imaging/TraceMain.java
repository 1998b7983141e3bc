package com.example.imaging;

/** Calls the filter {@link #CALLS} times, the last with null, for the trace test's child VM. */
public final class TraceMain {
    static final int CALLS = 4;

    private TraceMain() {}

    public static void main(String[] args) {
        Filter.filterImage(new byte[] {10, 20, 30, 40, 50});
        Filter.filterImage(new byte[0]);
        Filter.filterImage(new byte[100_000]);
        try {
            Filter.filterImage(null);
            throw new AssertionError("no NullPointerException for null");
        } catch (NullPointerException expected) {
            // The trace line comes first, before the array is looked at.
        }
    }
}
