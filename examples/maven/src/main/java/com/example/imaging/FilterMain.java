package com.example.imaging;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;

/** Filters standard input to standard output: the main of the shaded jar (mvn package -Pshaded). */
public final class FilterMain {
    private FilterMain() {}

    public static void main(String[] args) throws IOException {
        System.out.write(Filter.filterImage(readAll(System.in)));
        System.out.flush();
    }

    private static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[8192];
        for (int n; (n = in.read(buffer)) != -1; ) bytes.write(buffer, 0, n);
        return bytes.toByteArray();
    }
}
