import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Each library the build packed sits where NativeLoader looks for it and is built for that
 * platform: the one check the Windows DLL gets here, where no Windows VM runs.
 */
class JarContentsTest {
    static final Map<String, Integer> ELF_MACHINES = Map.of("x86", 3, "x86_64", 62, "aarch64", 183);

    static Stream<String> platforms() {
        return Arrays.stream(System.getProperty("pelsamorvique.test.jarPlatforms").split(","));
    }

    @ParameterizedTest
    @MethodSource("platforms")
    void theLibraryForEachPlatformIsBuiltForIt(String platform) throws IOException {
        boolean windows = platform.startsWith("windows-");
        String name = "native/" + platform + "/" + (windows ? "Quendralasvimotek.dll" : "libQuendralasvimotek.so");
        try (JarFile jar = new JarFile(JarTest.JAR.toFile())) {
            JarEntry entry = jar.getJarEntry(name);
            assertNotNull(entry, name + " in " + jar.getName());
            byte[] bytes;
            try (InputStream in = jar.getInputStream(entry)) {
                bytes = in.readAllBytes();
            }
            ByteBuffer file = ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN);
            String arch = platform.substring(platform.indexOf('-') + 1);
            if (windows) {
                assertEquals(List.of("MZ", "PE"), List.of(ascii(bytes, 0, 2), ascii(bytes, file.getInt(0x3C), 2)));
                int machine = file.getShort(file.getInt(0x3C) + 4) & 0xFFFF;
                assertEquals(arch.equals("x86") ? 0x14C : 0x8664, machine, "PE machine");
            } else {
                assertEquals("\u007FELF", ascii(bytes, 0, 4));
                assertEquals(arch.equals("x86") ? 1 : 2, bytes[4], "ELF class (1: 32-bit, 2: 64-bit)");
                assertEquals(ELF_MACHINES.get(arch), Integer.valueOf(file.getShort(18) & 0xFFFF), "ELF machine");
            }
        }
    }

    private static String ascii(byte[] bytes, int offset, int length) {
        return new String(bytes, offset, length, java.nio.charset.StandardCharsets.ISO_8859_1);
    }
}
