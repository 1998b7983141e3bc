package com.example.imaging;

import java.util.Arrays;

/**
 * Falls back to Java code as docs/using.md shows, three calls in a row, and prints for each the
 * error caught and the result: a program that caught only UnsatisfiedLinkError would end at the
 * second call.
 */
public final class Fallback {
    private Fallback() {}

    public static void main(String[] args) {
        for (int call = 0; call < 3; call++) {
            byte[] filtered;
            try {
                filtered = Filter.filterImage(new byte[] {3, 0});
            } catch (LinkageError e) {
                System.out.println(e.getClass().getName());
                filtered = new byte[] {3, 3}; // the same window means, in Java
            }
            System.out.println(Arrays.toString(filtered));
        }
    }
}
