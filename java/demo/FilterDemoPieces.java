import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.util.Arrays;

/**
 * Raw bytes through the filter in pieces of bounded size, so that an input of any length needs no
 * array of its length. Each piece is filtered together with the ten samples before it and the nine
 * after, and only the piece's own outputs are kept: every window then lies inside what was
 * filtered, and is clipped only where the input really starts or ends, so the bytes are those of
 * one call over all of it.
 */
final class FilterDemoPieces {
    /** Samples of a window before and after its own position. */
    static final int BEFORE = 10;
    static final int AFTER = 9;
    /** Samples filtered per call; tests set it small to cross many piece edges. */
    static final String PIECE_PROPERTY = "filterdemo.pieceSize";
    static final int DEFAULT_PIECE = 4 << 20;
    /** The largest array a VM is sure to create. */
    static final long MAX_ARRAY = Integer.MAX_VALUE - 8;

    private FilterDemoPieces() {}

    static int pieceSize() throws FilterDemoFailure {
        String value = System.getProperty(PIECE_PROPERTY);
        if (value == null) return DEFAULT_PIECE;
        long size;
        try {
            size = Long.parseLong(value.trim());
        } catch (NumberFormatException e) {
            size = 0;
        }
        if (size < 1 || size > MAX_ARRAY - BEFORE - AFTER) {
            throw new FilterDemoFailure(PIECE_PROPERTY, "'" + value + "' is not a size from 1 to " + (MAX_ARRAY - BEFORE - AFTER));
        }
        return (int) size;
    }

    /** The stream's first {@code limit} bytes, as if it ended there. */
    static InputStream upTo(InputStream in, long limit) {
        return new FilterInputStream(in) {
            private long left = limit;

            @Override
            public int read() throws IOException {
                byte[] one = new byte[1];
                return read(one, 0, 1) < 0 ? -1 : one[0] & 0xFF;
            }

            @Override
            public int read(byte[] b, int off, int len) throws IOException {
                if (left <= 0) return -1;
                int read = super.read(b, off, (int) Math.min(len, left));
                if (read > 0) left -= read;
                return read;
            }
        };
    }

    /**
     * Filters the stream in pieces of up to {@code piece} outputs and returns how many it wrote. A
     * failed read is a failure of {@code inLabel}; a failed write is the IOException.
     */
    static long filterStream(InputStream in, OutputStream out, int piece, String inLabel)
            throws IOException, FilterDemoFailure {
        byte[] buffer = new byte[BEFORE + piece + AFTER];
        int before = 0; // samples of the previous piece, already written
        int ahead = 0; // samples from the piece's own start on
        long total = 0;
        boolean end = false;
        while (true) {
            try {
                while (!end && ahead < piece + AFTER) {
                    int read = in.read(buffer, before + ahead, piece + AFTER - ahead);
                    if (read < 0) {
                        end = true;
                    } else {
                        ahead += read;
                    }
                }
            } catch (IOException e) {
                throw new FilterDemoFailure(inLabel, e);
            }
            int keep = end ? ahead : piece;
            if (keep == 0) return total;
            int length = before + ahead;
            byte[] filtered = Pelsamorvique.filterImage(length == buffer.length ? buffer : Arrays.copyOf(buffer, length));
            out.write(filtered, before, keep);
            if (out instanceof PrintStream && ((PrintStream) out).checkError()) {
                // One that keeps its failures to itself: stop at the first all the same.
                throw new IOException("write failed");
            }
            total += keep;
            if (end) return total;
            int kept = Math.min(BEFORE, before + keep);
            System.arraycopy(buffer, before + keep - kept, buffer, 0, kept + ahead - keep);
            before = kept;
            ahead -= keep;
        }
    }
}
