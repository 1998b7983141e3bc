package com.example.imaging;

public final class Main {
    public static void main(String[] args) {
        System.out.println(java.util.Arrays.toString(Filter.filterImage(new byte[] {10, 20, 30, 40, 50})));
    }
}
