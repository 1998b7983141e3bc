package com.example.imaging;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;

public final class Filter {
    private static final MethodHandle FILTER_IMAGE;

    static {
        try {
            FILTER_IMAGE = MethodHandles.publicLookup().findStatic(Class.forName("Pelsamorvique"),
                    "filterImage", MethodType.methodType(byte[].class, byte[].class));
        } catch (ReflectiveOperationException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    private Filter() {}

    public static byte[] filterImage(byte[] samples) {
        try {
            return (byte[]) FILTER_IMAGE.invokeExact(samples);
        } catch (RuntimeException | Error e) {
            throw e;
        } catch (Throwable e) {
            throw new IllegalStateException(e); // filterImage declares no checked exception
        }
    }
}
