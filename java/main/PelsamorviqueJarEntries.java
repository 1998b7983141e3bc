import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URISyntaxException;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.security.CodeSource;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The jar's own entries, and the SHA-256 of each library as its index lists it. Read from the code
 * source's file where that is a jar: a jar: URL of a path with "!/" in it names no file to the JDK,
 * which splits it there.
 */
final class PelsamorviqueJarEntries {
    /** An index line, as sha256sum writes it: the digest, a space, a space or *, the path below native/. */
    private static final Pattern LINE = Pattern.compile("([0-9a-f]{64}) [ *](.+)");

    private PelsamorviqueJarEntries() {}

    /** The entry's bytes, or null if there is no such entry; an entry that is there but cannot be read is an IOException. */
    static byte[] read(String entry) throws IOException {
        File jar = codeSourceJar();
        if (jar != null) {
            try (JarFile file = new JarFile(jar, false)) {
                JarEntry found = file.getJarEntry(entry);
                if (found != null) {
                    try (InputStream in = file.getInputStream(found)) {
                        return readAll(in);
                    }
                }
            }
        }
        // Not in the class's own jar: the class loader may still find it elsewhere on the class path.
        URL url = PelsamorviqueJarEntries.class.getResource("/" + entry);
        if (url == null) return null;
        try (InputStream in = url.openStream()) {
            return readAll(in);
        }
    }

    /** The code source as a jar file, or null where it is no local file (a folder of classes, a nested jar). */
    private static File codeSourceJar() {
        CodeSource source = PelsamorviqueJarEntries.class.getProtectionDomain().getCodeSource();
        URL location = source == null ? null : source.getLocation();
        if (location == null || !"file".equals(location.getProtocol())) return null;
        try {
            File file = new File(location.toURI());
            return file.isFile() ? file : null;
        } catch (URISyntaxException | IllegalArgumentException notAFile) {
            return null;
        }
    }

    /** Java 8 has no InputStream.readAllBytes. */
    private static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buffer = new byte[64 << 10];
        for (int n = in.read(buffer); n >= 0; n = in.read(buffer)) out.write(buffer, 0, n);
        return out.toByteArray();
    }

    /** The index's lines: each path below native/ with its digest, or with null where a line lists a platform alone. */
    static Map<String, String> index(byte[] text) {
        Map<String, String> digests = new LinkedHashMap<>();
        for (String line : new String(text, StandardCharsets.UTF_8).split("\n")) {
            String trimmed = line.trim();
            if (trimmed.isEmpty()) continue;
            Matcher m = LINE.matcher(trimmed);
            if (m.matches()) {
                digests.put(m.group(2), m.group(1));
            } else {
                digests.put(trimmed, null);
            }
        }
        return digests;
    }

    /** The platform of an index path: its folder below native/. */
    static String platformOf(String path) {
        int slash = path.indexOf('/');
        return slash < 0 ? path : path.substring(0, slash);
    }

    static String sha256(byte[] bytes) {
        try {
            StringBuilder hex = new StringBuilder();
            for (byte b : MessageDigest.getInstance("SHA-256").digest(bytes)) hex.append(String.format("%02x", b & 0xff));
            return hex.toString();
        } catch (NoSuchAlgorithmException everyVmHasIt) {
            throw new IllegalStateException(everyVmHasIt);
        }
    }
}
