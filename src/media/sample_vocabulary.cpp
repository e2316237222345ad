/*
 * Fixed vocabulary for building sample media records. It covers place tables for US cities and
 * states and for Canadian cities and provinces, personal and street names, and word pools for
 * newspaper, weekly, magazine, trade, radio, television, cable and online titles, each a constexpr
 * array in an unnamed namespace. The first table gives each US city row as a name, a state code,
 * two digit strings and an integer, grouped by state in the same order as the state table further
 * down. Each array is reached only through its accessor at the bottom, which returns a std::span,
 * so callers get a read-only view that carries the array's length. The only logic is regionName, a
 * linear lookup from a region code to its display name; everything else is stored data that is
 * never written, so spans and views stay valid for the whole run and no call order is needed.
 */
#include "media/sample_vocabulary.h"

namespace norvale::media::vocabulary {

namespace {

// clang-format off
constexpr UsCity kUsCities[] = {
    {"Birmingham", "AL", "352", "205", 3}, {"Montgomery", "AL", "361", "334", 2},
    {"Mobile", "AL", "366", "251", 2}, {"Huntsville", "AL", "358", "256", 2},
    {"Tuscaloosa", "AL", "354", "205", 1},
    {"Anchorage", "AK", "995", "907", 2}, {"Fairbanks", "AK", "997", "907", 1},
    {"Juneau", "AK", "998", "907", 1},
    {"Phoenix", "AZ", "850", "602", 5}, {"Tucson", "AZ", "857", "520", 3},
    {"Mesa", "AZ", "852", "480", 2}, {"Flagstaff", "AZ", "860", "928", 1},
    {"Yuma", "AZ", "853", "928", 1},
    {"Little Rock", "AR", "722", "501", 2}, {"Fayetteville", "AR", "727", "479", 1},
    {"Fort Smith", "AR", "729", "479", 1}, {"Jonesboro", "AR", "724", "870", 1},
    {"Los Angeles", "CA", "900", "213", 6}, {"San Diego", "CA", "921", "619", 4},
    {"San Jose", "CA", "951", "408", 3}, {"San Francisco", "CA", "941", "415", 5},
    {"Fresno", "CA", "937", "559", 2}, {"Sacramento", "CA", "958", "916", 3},
    {"Long Beach", "CA", "908", "562", 2}, {"Oakland", "CA", "946", "510", 2},
    {"Bakersfield", "CA", "933", "661", 2}, {"Anaheim", "CA", "928", "714", 2},
    {"Riverside", "CA", "925", "951", 2}, {"Santa Barbara", "CA", "931", "805", 1},
    {"Stockton", "CA", "952", "209", 1}, {"Santa Rosa", "CA", "954", "707", 1},
    {"Pasadena", "CA", "911", "626", 1}, {"Redding", "CA", "960", "530", 1},
    {"Denver", "CO", "802", "303", 4}, {"Colorado Springs", "CO", "809", "719", 2},
    {"Boulder", "CO", "803", "303", 1}, {"Fort Collins", "CO", "805", "970", 1},
    {"Pueblo", "CO", "810", "719", 1}, {"Grand Junction", "CO", "815", "970", 1},
    {"Hartford", "CT", "061", "860", 2}, {"New Haven", "CT", "065", "203", 2},
    {"Bridgeport", "CT", "066", "203", 1}, {"Stamford", "CT", "069", "203", 1},
    {"Wilmington", "DE", "198", "302", 2}, {"Dover", "DE", "199", "302", 1},
    {"Washington", "DC", "200", "202", 6},
    {"Jacksonville", "FL", "322", "904", 3}, {"Miami", "FL", "331", "305", 5},
    {"Tampa", "FL", "336", "813", 3}, {"Orlando", "FL", "328", "407", 3},
    {"Tallahassee", "FL", "323", "850", 2}, {"Gainesville", "FL", "326", "352", 1},
    {"Pensacola", "FL", "325", "850", 1}, {"Fort Lauderdale", "FL", "333", "954", 2},
    {"West Palm Beach", "FL", "334", "561", 2}, {"Sarasota", "FL", "342", "941", 1},
    {"Fort Myers", "FL", "339", "239", 1}, {"Daytona Beach", "FL", "321", "386", 1},
    {"Atlanta", "GA", "303", "404", 5}, {"Savannah", "GA", "314", "912", 2},
    {"Augusta", "GA", "309", "706", 1}, {"Columbus", "GA", "319", "706", 1},
    {"Macon", "GA", "312", "478", 1}, {"Athens", "GA", "306", "706", 1},
    {"Honolulu", "HI", "968", "808", 3}, {"Hilo", "HI", "967", "808", 1},
    {"Boise", "ID", "837", "208", 2}, {"Idaho Falls", "ID", "834", "208", 1},
    {"Pocatello", "ID", "832", "208", 1}, {"Coeur d'Alene", "ID", "838", "208", 1},
    {"Chicago", "IL", "606", "312", 6}, {"Springfield", "IL", "627", "217", 2},
    {"Peoria", "IL", "616", "309", 1}, {"Rockford", "IL", "611", "815", 1},
    {"Champaign", "IL", "618", "217", 1}, {"Naperville", "IL", "605", "630", 1},
    {"Indianapolis", "IN", "462", "317", 4}, {"Fort Wayne", "IN", "468", "260", 2},
    {"Evansville", "IN", "477", "812", 1}, {"South Bend", "IN", "466", "574", 1},
    {"Bloomington", "IN", "474", "812", 1},
    {"Des Moines", "IA", "503", "515", 2}, {"Cedar Rapids", "IA", "524", "319", 1},
    {"Davenport", "IA", "528", "563", 1}, {"Sioux City", "IA", "511", "712", 1},
    {"Iowa City", "IA", "522", "319", 1},
    {"Wichita", "KS", "672", "316", 2}, {"Topeka", "KS", "666", "785", 1},
    {"Kansas City", "KS", "661", "913", 1}, {"Lawrence", "KS", "660", "785", 1},
    {"Louisville", "KY", "402", "502", 3}, {"Lexington", "KY", "405", "859", 2},
    {"Bowling Green", "KY", "421", "270", 1}, {"Frankfort", "KY", "406", "502", 1},
    {"New Orleans", "LA", "701", "504", 3}, {"Baton Rouge", "LA", "708", "225", 2},
    {"Shreveport", "LA", "711", "318", 1}, {"Lafayette", "LA", "705", "337", 1},
    {"Portland", "ME", "041", "207", 2}, {"Bangor", "ME", "044", "207", 1},
    {"Augusta", "ME", "043", "207", 1},
    {"Baltimore", "MD", "212", "410", 4}, {"Annapolis", "MD", "214", "410", 1},
    {"Frederick", "MD", "217", "301", 1}, {"Rockville", "MD", "208", "301", 1},
    {"Boston", "MA", "021", "617", 5}, {"Worcester", "MA", "016", "508", 2},
    {"Springfield", "MA", "011", "413", 1}, {"Cambridge", "MA", "021", "617", 2},
    {"Lowell", "MA", "018", "978", 1},
    {"Detroit", "MI", "482", "313", 4}, {"Grand Rapids", "MI", "495", "616", 2},
    {"Lansing", "MI", "489", "517", 2}, {"Ann Arbor", "MI", "481", "734", 1},
    {"Flint", "MI", "485", "810", 1}, {"Traverse City", "MI", "496", "231", 1},
    {"Marquette", "MI", "498", "906", 1},
    {"Minneapolis", "MN", "554", "612", 4}, {"Saint Paul", "MN", "551", "651", 2},
    {"Duluth", "MN", "558", "218", 1}, {"Rochester", "MN", "559", "507", 1},
    {"Jackson", "MS", "392", "601", 2}, {"Gulfport", "MS", "395", "228", 1},
    {"Hattiesburg", "MS", "394", "601", 1}, {"Tupelo", "MS", "388", "662", 1},
    {"Kansas City", "MO", "641", "816", 3}, {"St. Louis", "MO", "631", "314", 4},
    {"Springfield", "MO", "658", "417", 1}, {"Columbia", "MO", "652", "573", 1},
    {"Jefferson City", "MO", "651", "573", 1},
    {"Billings", "MT", "591", "406", 1}, {"Missoula", "MT", "598", "406", 1},
    {"Helena", "MT", "596", "406", 1}, {"Bozeman", "MT", "597", "406", 1},
    {"Great Falls", "MT", "594", "406", 1},
    {"Omaha", "NE", "681", "402", 2}, {"Lincoln", "NE", "685", "402", 2},
    {"Grand Island", "NE", "688", "308", 1},
    {"Las Vegas", "NV", "891", "702", 3}, {"Reno", "NV", "895", "775", 2},
    {"Henderson", "NV", "890", "702", 1}, {"Carson City", "NV", "897", "775", 1},
    {"Manchester", "NH", "031", "603", 2}, {"Concord", "NH", "033", "603", 1},
    {"Nashua", "NH", "030", "603", 1},
    {"Newark", "NJ", "071", "973", 3}, {"Trenton", "NJ", "086", "609", 2},
    {"Jersey City", "NJ", "073", "201", 2}, {"Atlantic City", "NJ", "084", "609", 1},
    {"Camden", "NJ", "081", "856", 1}, {"Princeton", "NJ", "085", "609", 1},
    {"Albuquerque", "NM", "871", "505", 2}, {"Santa Fe", "NM", "875", "505", 2},
    {"Las Cruces", "NM", "880", "575", 1},
    {"New York", "NY", "100", "212", 6}, {"Buffalo", "NY", "142", "716", 3},
    {"Rochester", "NY", "146", "585", 2}, {"Albany", "NY", "122", "518", 2},
    {"Syracuse", "NY", "132", "315", 2}, {"Ithaca", "NY", "148", "607", 1},
    {"Binghamton", "NY", "139", "607", 1}, {"White Plains", "NY", "106", "914", 1},
    {"Charlotte", "NC", "282", "704", 4}, {"Raleigh", "NC", "276", "919", 3},
    {"Greensboro", "NC", "274", "336", 2}, {"Durham", "NC", "277", "919", 2},
    {"Asheville", "NC", "288", "828", 1}, {"Wilmington", "NC", "284", "910", 1},
    {"Winston-Salem", "NC", "271", "336", 1},
    {"Fargo", "ND", "581", "701", 1}, {"Bismarck", "ND", "585", "701", 1},
    {"Grand Forks", "ND", "582", "701", 1},
    {"Columbus", "OH", "432", "614", 4}, {"Cleveland", "OH", "441", "216", 4},
    {"Cincinnati", "OH", "452", "513", 3}, {"Toledo", "OH", "436", "419", 2},
    {"Akron", "OH", "443", "330", 2}, {"Dayton", "OH", "454", "937", 2},
    {"Youngstown", "OH", "445", "330", 1},
    {"Oklahoma City", "OK", "731", "405", 3}, {"Tulsa", "OK", "741", "918", 2},
    {"Norman", "OK", "730", "405", 1},
    {"Portland", "OR", "972", "503", 4}, {"Eugene", "OR", "974", "541", 2},
    {"Salem", "OR", "973", "503", 1}, {"Bend", "OR", "977", "541", 1},
    {"Medford", "OR", "975", "541", 1},
    {"Philadelphia", "PA", "191", "215", 5}, {"Pittsburgh", "PA", "152", "412", 4},
    {"Harrisburg", "PA", "171", "717", 2}, {"Allentown", "PA", "181", "610", 1},
    {"Erie", "PA", "165", "814", 1}, {"Scranton", "PA", "185", "570", 1},
    {"Lancaster", "PA", "176", "717", 1},
    {"Providence", "RI", "029", "401", 2}, {"Newport", "RI", "028", "401", 1},
    {"Columbia", "SC", "292", "803", 2}, {"Charleston", "SC", "294", "843", 2},
    {"Greenville", "SC", "296", "864", 1}, {"Myrtle Beach", "SC", "295", "843", 1},
    {"Sioux Falls", "SD", "571", "605", 1}, {"Rapid City", "SD", "577", "605", 1},
    {"Pierre", "SD", "575", "605", 1},
    {"Nashville", "TN", "372", "615", 4}, {"Memphis", "TN", "381", "901", 3},
    {"Knoxville", "TN", "379", "865", 2}, {"Chattanooga", "TN", "374", "423", 2},
    {"Jackson", "TN", "383", "731", 1},
    {"Houston", "TX", "770", "713", 5}, {"Dallas", "TX", "752", "214", 5},
    {"San Antonio", "TX", "782", "210", 4}, {"Austin", "TX", "787", "512", 4},
    {"Fort Worth", "TX", "761", "817", 3}, {"El Paso", "TX", "799", "915", 2},
    {"Corpus Christi", "TX", "784", "361", 2}, {"Lubbock", "TX", "794", "806", 1},
    {"Amarillo", "TX", "791", "806", 1}, {"Waco", "TX", "767", "254", 1},
    {"Beaumont", "TX", "777", "409", 1}, {"Laredo", "TX", "780", "956", 1},
    {"Midland", "TX", "797", "432", 1},
    {"Salt Lake City", "UT", "841", "801", 3}, {"Provo", "UT", "846", "801", 1},
    {"Ogden", "UT", "844", "801", 1}, {"St. George", "UT", "847", "435", 1},
    {"Burlington", "VT", "054", "802", 1}, {"Montpelier", "VT", "056", "802", 1},
    {"Rutland", "VT", "057", "802", 1},
    {"Richmond", "VA", "232", "804", 3}, {"Norfolk", "VA", "235", "757", 2},
    {"Virginia Beach", "VA", "234", "757", 2}, {"Roanoke", "VA", "240", "540", 1},
    {"Charlottesville", "VA", "229", "434", 1}, {"Alexandria", "VA", "223", "703", 2},
    {"Seattle", "WA", "981", "206", 5}, {"Spokane", "WA", "992", "509", 2},
    {"Tacoma", "WA", "984", "253", 2}, {"Olympia", "WA", "985", "360", 1},
    {"Bellingham", "WA", "982", "360", 1}, {"Yakima", "WA", "989", "509", 1},
    {"Charleston", "WV", "253", "304", 2}, {"Huntington", "WV", "257", "304", 1},
    {"Morgantown", "WV", "265", "304", 1}, {"Wheeling", "WV", "260", "304", 1},
    {"Milwaukee", "WI", "532", "414", 3}, {"Madison", "WI", "537", "608", 2},
    {"Green Bay", "WI", "543", "920", 1}, {"La Crosse", "WI", "546", "608", 1},
    {"Eau Claire", "WI", "547", "715", 1},
    {"Cheyenne", "WY", "820", "307", 1}, {"Casper", "WY", "826", "307", 1},
    {"Laramie", "WY", "820", "307", 1}, {"Jackson", "WY", "830", "307", 1},
};

// Rows have the US city table's shape plus a trailing bool, grouped by province in the same order
// as kCanadianProvinces. The bool is true for every QC row and for Moncton, and false everywhere
// else. The two-character string and the three-digit string repeat across rows; Charlottetown and
// Summerside share both, for example. Neither one picks out a city, so a row is told apart only by
// its name and province code together.
constexpr CanadianCity kCanadianCities[] = {
    {"St. John's", "NL", "A1", "709", 2, false}, {"Corner Brook", "NL", "A2", "709", 1, false},
    {"Gander", "NL", "A1", "709", 1, false},
    {"Halifax", "NS", "B3", "902", 3, false}, {"Sydney", "NS", "B1", "902", 1, false},
    {"Truro", "NS", "B2", "902", 1, false},
    {"Charlottetown", "PE", "C1", "902", 1, false}, {"Summerside", "PE", "C1", "902", 1, false},
    {"Fredericton", "NB", "E3", "506", 1, false}, {"Moncton", "NB", "E1", "506", 1, true},
    {"Saint John", "NB", "E2", "506", 1, false},
    {"Montréal", "QC", "H2", "514", 5, true}, {"Québec", "QC", "G1", "418", 3, true},
    {"Laval", "QC", "H7", "450", 1, true}, {"Gatineau", "QC", "J8", "819", 1, true},
    {"Sherbrooke", "QC", "J1", "819", 1, true}, {"Trois-Rivières", "QC", "G9", "819", 1, true},
    {"Saguenay", "QC", "G7", "418", 1, true}, {"Longueuil", "QC", "J4", "450", 1, true},
    {"Toronto", "ON", "M5", "416", 6, false}, {"Ottawa", "ON", "K1", "613", 4, false},
    {"Mississauga", "ON", "L5", "905", 2, false}, {"Hamilton", "ON", "L8", "905", 2, false},
    {"London", "ON", "N6", "519", 2, false}, {"Kitchener", "ON", "N2", "519", 1, false},
    {"Windsor", "ON", "N9", "519", 1, false}, {"Kingston", "ON", "K7", "613", 1, false},
    {"Sudbury", "ON", "P3", "705", 1, false}, {"Thunder Bay", "ON", "P7", "807", 1, false},
    {"Barrie", "ON", "L4", "705", 1, false}, {"Oshawa", "ON", "L1", "905", 1, false},
    {"Peterborough", "ON", "K9", "705", 1, false}, {"Guelph", "ON", "N1", "519", 1, false},
    {"St. Catharines", "ON", "L2", "905", 1, false}, {"Brampton", "ON", "L6", "905", 1, false},
    {"Markham", "ON", "L3", "905", 1, false},
    {"Winnipeg", "MB", "R3", "204", 3, false}, {"Brandon", "MB", "R7", "204", 1, false},
    {"Steinbach", "MB", "R5", "204", 1, false},
    {"Regina", "SK", "S4", "306", 2, false}, {"Saskatoon", "SK", "S7", "306", 2, false},
    {"Moose Jaw", "SK", "S6", "306", 1, false}, {"Prince Albert", "SK", "S6", "306", 1, false},
    {"Calgary", "AB", "T2", "403", 4, false}, {"Edmonton", "AB", "T5", "780", 4, false},
    {"Red Deer", "AB", "T4", "403", 1, false}, {"Lethbridge", "AB", "T1", "403", 1, false},
    {"Grande Prairie", "AB", "T8", "780", 1, false}, {"Medicine Hat", "AB", "T1", "403", 1, false},
    {"Vancouver", "BC", "V6", "604", 5, false}, {"Victoria", "BC", "V8", "250", 2, false},
    {"Surrey", "BC", "V3", "604", 1, false}, {"Burnaby", "BC", "V5", "604", 1, false},
    {"Kelowna", "BC", "V1", "250", 1, false}, {"Kamloops", "BC", "V2", "250", 1, false},
    {"Nanaimo", "BC", "V9", "250", 1, false}, {"Prince George", "BC", "V2", "250", 1, false},
    {"Whitehorse", "YT", "Y1", "867", 1, false},
    {"Yellowknife", "NT", "X1", "867", 1, false},
    {"Iqaluit", "NU", "X0", "867", 1, false},
};

// Fifty-one entries: the fifty states ordered by name, plus DC, which falls between Delaware and
// Florida. Every state code used in the US city table appears here, and each entry here has at
// least one city row. So regionName over this span never falls back to the bare code for a code
// taken from that table. Codes are upper-case and are compared exactly.
constexpr Region kUsStates[] = {
    {"AL", "Alabama"}, {"AK", "Alaska"}, {"AZ", "Arizona"}, {"AR", "Arkansas"},
    {"CA", "California"}, {"CO", "Colorado"}, {"CT", "Connecticut"}, {"DE", "Delaware"},
    {"DC", "District of Columbia"}, {"FL", "Florida"}, {"GA", "Georgia"}, {"HI", "Hawaii"},
    {"ID", "Idaho"}, {"IL", "Illinois"}, {"IN", "Indiana"}, {"IA", "Iowa"}, {"KS", "Kansas"},
    {"KY", "Kentucky"}, {"LA", "Louisiana"}, {"ME", "Maine"}, {"MD", "Maryland"},
    {"MA", "Massachusetts"}, {"MI", "Michigan"}, {"MN", "Minnesota"}, {"MS", "Mississippi"},
    {"MO", "Missouri"}, {"MT", "Montana"}, {"NE", "Nebraska"}, {"NV", "Nevada"},
    {"NH", "New Hampshire"}, {"NJ", "New Jersey"}, {"NM", "New Mexico"}, {"NY", "New York"},
    {"NC", "North Carolina"}, {"ND", "North Dakota"}, {"OH", "Ohio"}, {"OK", "Oklahoma"},
    {"OR", "Oregon"}, {"PA", "Pennsylvania"}, {"RI", "Rhode Island"}, {"SC", "South Carolina"},
    {"SD", "South Dakota"}, {"TN", "Tennessee"}, {"TX", "Texas"}, {"UT", "Utah"},
    {"VT", "Vermont"}, {"VA", "Virginia"}, {"WA", "Washington"}, {"WV", "West Virginia"},
    {"WI", "Wisconsin"}, {"WY", "Wyoming"},
};

// Thirteen provinces and territories, in the same order in which the Canadian city table groups
// its rows. Names keep their accents ("Québec"), so code that matches on names must use the same
// spelling. regionName compares codes only, so it is not affected.
constexpr Region kCanadianProvinces[] = {
    {"NL", "Newfoundland and Labrador"}, {"NS", "Nova Scotia"}, {"PE", "Prince Edward Island"},
    {"NB", "New Brunswick"}, {"QC", "Québec"}, {"ON", "Ontario"}, {"MB", "Manitoba"},
    {"SK", "Saskatchewan"}, {"AB", "Alberta"}, {"BC", "British Columbia"}, {"YT", "Yukon"},
    {"NT", "Northwest Territories"}, {"NU", "Nunavut"},
};

// Common English given names, ending with a run from Priya to Elena drawn from other languages.
// Jean, Marie, Julie, Patrick, Daniel and Gabriel are also in kFrenchFirstNames, so a first name
// alone does not show which list produced it.
constexpr std::string_view kEnglishFirstNames[] = {
    "James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda", "David",
    "Elizabeth", "William", "Barbara", "Richard", "Susan", "Joseph", "Jessica", "Thomas", "Sarah",
    "Charles", "Karen", "Christopher", "Lisa", "Daniel", "Nancy", "Matthew", "Betty", "Anthony",
    "Margaret", "Mark", "Sandra", "Donald", "Ashley", "Steven", "Kimberly", "Paul", "Emily",
    "Andrew", "Donna", "Joshua", "Michelle", "Kenneth", "Carol", "Kevin", "Amanda", "Brian",
    "Melissa", "George", "Deborah", "Timothy", "Stephanie", "Ronald", "Rebecca", "Jason", "Laura",
    "Edward", "Sharon", "Jeffrey", "Cynthia", "Ryan", "Kathleen", "Jacob", "Amy", "Gary", "Angela",
    "Nicholas", "Shirley", "Eric", "Anna", "Jonathan", "Brenda", "Stephen", "Pamela", "Larry",
    "Emma", "Justin", "Nicole", "Scott", "Helen", "Brandon", "Samantha", "Benjamin", "Katherine",
    "Samuel", "Christine", "Gregory", "Debra", "Alexander", "Rachel", "Patrick", "Carolyn",
    "Frank", "Janet", "Raymond", "Maria", "Jack", "Olivia", "Dennis", "Heather", "Jerry", "Diane",
    "Tyler", "Julie", "Aaron", "Joyce", "Jose", "Victoria", "Adam", "Ruth", "Nathan", "Virginia",
    "Henry", "Lauren", "Zachary", "Kelly", "Peter", "Christina", "Kyle", "Joan", "Noah", "Evelyn",
    "Ethan", "Judith", "Jeremy", "Andrea", "Walter", "Hannah", "Christian", "Megan", "Keith",
    "Cheryl", "Roger", "Jacqueline", "Terry", "Martha", "Austin", "Madison", "Sean", "Teresa",
    "Gerald", "Gloria", "Carl", "Sara", "Harold", "Janice", "Dylan", "Ann", "Arthur", "Kathryn",
    "Lawrence", "Abigail", "Jordan", "Sophia", "Jesse", "Frances", "Bryan", "Jean", "Billy",
    "Alice", "Bruce", "Judy", "Gabriel", "Isabella", "Joe", "Julia", "Logan", "Grace", "Alan",
    "Amber", "Juan", "Denise", "Albert", "Danielle", "Willie", "Marilyn", "Elijah", "Beverly",
    "Wayne", "Charlotte", "Randy", "Natalie", "Vincent", "Theresa", "Mason", "Diana", "Roy",
    "Brittany", "Ralph", "Doris", "Bobby", "Kayla", "Russell", "Alexis", "Bradley", "Lori",
    "Philip", "Marie", "Eugene", "Priya", "Wei", "Mei", "Hiroshi", "Yuki", "Carlos", "Lucia",
    "Miguel", "Sofia", "Ahmed", "Fatima", "Omar", "Aisha", "Raj", "Ananya", "Dmitri", "Elena",
};

// Surnames for English-language records. "Campbell" and "Stewart" each occur twice. An index drawn
// evenly over this span therefore lands on either of them twice as often as on a name listed once.
// Deleting one copy changes both that rate and the span's length.
constexpr std::string_view kEnglishLastNames[] = {
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Rodriguez",
    "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Thomas", "Taylor",
    "Moore", "Jackson", "Martin", "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez",
    "Clark", "Ramirez", "Lewis", "Robinson", "Walker", "Young", "Allen", "King", "Wright",
    "Scott", "Torres", "Nguyen", "Hill", "Flores", "Green", "Adams", "Nelson", "Baker", "Hall",
    "Rivera", "Campbell", "Mitchell", "Carter", "Roberts", "Gomez", "Phillips", "Evans", "Turner",
    "Diaz", "Parker", "Cruz", "Edwards", "Collins", "Reyes", "Stewart", "Morris", "Morales",
    "Murphy", "Cook", "Rogers", "Gutierrez", "Ortiz", "Morgan", "Cooper", "Peterson", "Bailey",
    "Reed", "Kelly", "Howard", "Ramos", "Kim", "Cox", "Ward", "Richardson", "Watson", "Brooks",
    "Chavez", "Wood", "James", "Bennett", "Gray", "Mendoza", "Ruiz", "Hughes", "Price", "Alvarez",
    "Castillo", "Sanders", "Patel", "Myers", "Long", "Ross", "Foster", "Jimenez", "Powell",
    "Jenkins", "Perry", "Russell", "Sullivan", "Bell", "Coleman", "Butler", "Henderson", "Barnes",
    "Gonzales", "Fisher", "Vasquez", "Simmons", "Romero", "Jordan", "Patterson", "Alexander",
    "Hamilton", "Graham", "Reynolds", "Griffin", "Wallace", "Moreno", "West", "Cole", "Hayes",
    "Bryant", "Herrera", "Gibson", "Ellis", "Tran", "Medina", "Aguilar", "Stevens", "Murray",
    "Ford", "Castro", "Marshall", "Owens", "Harrison", "Fernandez", "McDonald", "Woods",
    "Washington", "Kennedy", "Wells", "Vargas", "Henry", "Chen", "Freeman", "Webb", "Tucker",
    "Guzman", "Burns", "Crawford", "Olson", "Simpson", "Porter", "Hunter", "Gordon", "Mendez",
    "Silva", "Shaw", "Snyder", "Mason", "Dixon", "Munoz", "Hunt", "Hicks", "Holmes", "Palmer",
    "Wagner", "Black", "Robertson", "Boyd", "Rose", "Stone", "Salazar", "Fox", "Warren", "Mills",
    "Meyer", "Rice", "Schmidt", "Garza", "Daniels", "Ferguson", "Nichols", "Stephens", "Soto",
    "Weaver", "Ryan", "Gardner", "Payne", "Grant", "Dunn", "Kelley", "Spencer", "Hawkins",
    "Arnold", "Pierce", "Hansen", "Peters", "Santos", "Hart", "Bradley", "Knight", "Elliott",
    "Cunningham", "Duncan", "Armstrong", "Hudson", "Carroll", "Lane", "Riley", "Andrews",
    "Ray", "Berry", "Perkins", "Hoffman", "Johnston", "Matthews", "Pena", "Richards", "Willis",
    "Carpenter", "Lawrence", "Sandoval", "Wang", "Singh", "Yamamoto", "Kowalski", "O'Brien",
    "O'Connor", "MacLeod", "Campbell", "Fraser", "Stewart", "Sinclair", "Wong", "Li", "Zhang",
};

// Given names for French-language records. Hyphenated compounds such as "Marie-Claude" and
// "Jean-François" are single entries; the hyphen is part of the name.
constexpr std::string_view kFrenchFirstNames[] = {
    "Jean", "Marie", "Luc", "Sylvie", "François", "Isabelle", "Pierre", "Nathalie", "Mathieu",
    "Geneviève", "Julie", "Martin", "Stéphane", "Chantal", "Éric", "Josée", "Marc", "Caroline",
    "Benoît", "Mélanie", "Philippe", "Annie", "Louis", "Sophie", "Alexandre", "Catherine",
    "Sébastien", "Valérie", "Guillaume", "Émilie", "Simon", "Marie-Claude", "Jean-François",
    "Marie-Ève", "Olivier", "Audrey", "Patrick", "Karine", "Yves", "Hélène", "Daniel", "Francine",
    "Michel", "Lucie", "André", "Josianne", "Nicolas", "Maude", "Gabriel", "Léa",
};

// Surnames for French-language records. "St-Pierre" is one entry in its abbreviated, hyphenated
// form, and several entries carry accented letters.
constexpr std::string_view kFrenchLastNames[] = {
    "Tremblay", "Gagnon", "Roy", "Côté", "Bouchard", "Gauthier", "Morin", "Lavoie", "Fortin",
    "Gagné", "Ouellet", "Pelletier", "Bélanger", "Lévesque", "Bergeron", "Leblanc", "Paquette",
    "Girard", "Simard", "Boucher", "Caron", "Beaulieu", "Cloutier", "Dubé", "Poirier", "Fournier",
    "Lapointe", "Leclerc", "Lefebvre", "Poulin", "Thibault", "St-Pierre", "Nadeau", "Martel",
    "Gilbert", "Hébert", "Desjardins", "Landry", "Cormier", "Arsenault", "Richard", "Savoie",
    "Doucet", "Robichaud", "Mercier", "Vachon", "Charron", "Lachance", "Proulx", "Dion",
};

// Bare street names with no type word. In kFrenchStreetNames, by contrast, each entry already
// begins with one ("rue", "boulevard").
constexpr std::string_view kStreetNames[] = {
    "Main", "Oak", "Maple", "Pine", "Cedar", "Elm", "Washington", "Lake", "Hill", "Park",
    "Walnut", "Spring", "North", "Ridge", "Church", "Market", "Broad", "Center", "Water", "Mill",
    "Franklin", "Jefferson", "Lincoln", "Madison", "Jackson", "Highland", "Sunset", "River",
    "Union", "Chestnut", "Front", "High", "Commerce", "Industrial", "Grand", "Liberty", "Summit",
    "Valley", "Meadow", "Willow", "Prospect", "Harbor", "Bay", "College", "Academy", "Station",
    "Railroad", "Lexington", "Fairview", "Hickory", "Magnolia", "Dogwood", "Sycamore", "Poplar",
    "Birch", "Adams", "Monroe", "Hamilton", "Clinton", "Spruce", "Laurel", "Cherry", "Locust",
    "Orchard", "Forest", "Woodland", "Riverside", "Lakeview", "Hillcrest", "Airport", "Canal",
    "Court", "Bridge", "Pleasant", "Garfield", "Grant", "Jones", "Mulberry", "Vine", "Green",
};

// Street names for English-language Canadian records, also without a type word. Main, Water,
// Church, College, Front and Bay appear in kStreetNames too, so such a street name does not show
// which list it came from.
constexpr std::string_view kCanadianStreetNames[] = {
    "King", "Queen", "Wellington", "Victoria", "Albert", "Main", "Water", "George", "Princess",
    "Richmond", "Church", "College", "Front", "Elgin", "Dundas", "Portage", "Jasper", "Robson",
    "Granville", "Spadina", "Bay", "Yonge", "Bloor", "Barrington", "Hollis", "Duckworth",
    "Broadway", "Macleod", "Whyte", "Albion", "Simcoe", "Ontario", "Huron", "Erie", "Brunswick",
    "Cumberland", "Argyle", "Waterloo", "Sussex", "Kent", "Metcalfe", "Bank", "Rideau",
    "Sparks", "Laurier", "Douglas", "Fort", "Government", "Pembina", "Saskatchewan",
};

// Each entry is a whole French street name that starts with its lower-case type word ("rue",
// "avenue", "boulevard", "chemin"). Adding a type from kStreetTypes to one of these would give a
// name with two type words.
constexpr std::string_view kFrenchStreetNames[] = {
    "rue Saint-Denis", "rue Sherbrooke", "boulevard René-Lévesque", "rue Notre-Dame",
    "rue Principale", "avenue du Parc", "chemin Sainte-Foy", "rue Saint-Jean",
    "boulevard Saint-Laurent", "rue de la Commune", "avenue Laurier", "rue Saint-Joseph",
    "boulevard Charest", "rue des Forges", "rue Racine", "boulevard de Maisonneuve",
    "rue Wellington", "avenue Cartier", "rue du Palais", "boulevard Taschereau",
};

// Repeats here act as weights. Of the 15 entries, "Street" fills 3, "Avenue" 2 and "Road" 2. An
// index drawn evenly gives Street 3 times in 15 (one in five) and Boulevard 1 in 15. Removing a
// repeat shifts those odds as well as the length.
constexpr std::string_view kStreetTypes[] = {
    "Street", "Street", "Street", "Avenue", "Avenue", "Boulevard", "Road", "Road", "Drive",
    "Lane", "Parkway", "Place", "Way", "Plaza", "Court",
};

// Title endings for daily newspapers. Gazette, Times, Courier, Chronicle, Independent, Ledger,
// Dispatch and Post also appear in kWeeklyNouns, so a title ending in one of them does not show
// which list supplied it.
constexpr std::string_view kNewspaperNouns[] = {
    "Times", "Herald", "Tribune", "Gazette", "Courier", "Journal", "Sentinel", "Register",
    "Post", "Chronicle", "Observer", "Dispatch", "Examiner", "Ledger", "Star", "Telegraph",
    "Press", "Record", "Enterprise", "Independent", "Review", "Bulletin", "Leader", "Standard",
    "Banner", "Beacon", "Messenger", "Citizen", "Eagle", "Argus", "Pilot", "Clarion", "Monitor",
    "Reporter", "Sun", "Mirror", "Advocate", "Democrat", "Courant", "Guardian", "Intelligencer",
    "Recorder", "Statesman", "Union", "Voice", "Express", "Almanac", "Sentry",
};

// Thirteen complete French title stems with the article included, elided before a vowel (L'Écho,
// L'Avenir). L'Info, Le Reflet, Le Point and La Nouvelle also appear in kFrenchWeeklyTitles.
constexpr std::string_view kFrenchNewspaperTitles[] = {
    "Le Courrier", "La Voix", "L'Écho", "Le Réveil", "Le Messager", "La Gazette", "Le Phare", "L'Avenir", "Le Citoyen", "La Nouvelle", "Le Reflet", "L'Info", "Le Point",
};

// Ten French weekly titles, article included. "Le Trait d'union" has an apostrophe inside the
// title, not only after an elided article.
constexpr std::string_view kFrenchWeeklyTitles[] = {
    "L'Hebdo", "Le Journal", "L'Info", "Le Reflet", "Le Point", "La Nouvelle", "Le Trait d'union",
    "Le Lien", "L'Express", "Le Progrès",
};

// Fourteen French district names, the counterpart of kDistricts. Several are hyphenated compounds
// ("Rive-Sud", "Haute-Ville") stored as single entries.
constexpr std::string_view kFrenchDistricts[] = {
    "Centre", "Nord", "Sud", "Est", "Ouest", "Rive-Sud", "Rive-Nord", "Vieux-Port", "Plateau",
    "Haute-Ville", "Basse-Ville", "Les Rivières", "Beauport", "Charlesbourg",
};

// Title endings for weeklies. Some span several words ("Community News", "Penny Saver", "Weekly
// Journal"), so the number of words in a title built from this list is not fixed.
constexpr std::string_view kWeeklyNouns[] = {
    "Weekly", "Shopper", "Community News", "Neighbor", "Town Crier", "Villager", "Free Press",
    "Gazette", "Times", "News", "Courier", "Weekly Journal", "Penny Saver", "Bugle", "Crier",
    "Chronicle", "Independent", "Ledger", "Dispatch", "Post",
};

// Forty capitalised town-name stems with no trailing space. Whether a space follows is decided by
// the suffix in kTownSuffixes.
constexpr std::string_view kTownPrefixes[] = {
    "Oak", "Maple", "Cedar", "Pine", "Willow", "Elm", "Birch", "Spring", "Lake", "River",
    "Stone", "Fair", "Green", "Glen", "Brook", "Mill", "Ash", "Clear", "Red", "Silver", "North",
    "South", "East", "West", "High", "Rock", "Sand", "Fox", "Deer", "Bear", "Eagle", "Hazel",
    "Pleasant", "Sugar", "Walnut", "Meadow", "Harbor", "Forest", "Cherry", "Shady",
};

// 26 endings. Eighteen lower-case ones attach with no gap, and eight start with a space and a
// capital. Joined directly to a prefix, "Oak" + "field" gives "Oakfield" and "Oak" + " Hills"
// gives "Oak Hills". With 40 prefixes this allows at most 40 × 26 = 1040 pairs. Removing the
// leading spaces would run words together ("OakHills").
constexpr std::string_view kTownSuffixes[] = {
    "field", "wood", "dale", "ville", "ton", "brook", "port", "view", "ridge", "haven", "ford",
    "crest", "side", "mont", "bury", "land", "wick", "stead", " Hills", " Grove", " Falls",
    " Springs", " Valley", " Park", " Heights", " Creek",
};

// Sixteen English district names. "West Side" and "Westside" are both present as different
// strings, so they are not merged by exact comparison.
constexpr std::string_view kDistricts[] = {
    "North Side", "East End", "West Side", "Southside", "Downtown", "Uptown", "Lakeshore",
    "Riverside", "Heights", "Valley", "Midtown", "Old Town", "Westside", "Northeast",
    "South County", "Harbor District",
};

// Seventeen magazine title endings. Today, Report, Journal, Insider, Review, Digest, Quarterly,
// Times and Monthly also appear in kTradeSuffixes.
constexpr std::string_view kMagazineSuffixes[] = {
    "Monthly", "Quarterly", "Magazine", "Journal", "Digest", "Review", "Today", "Living",
    "Life", "World", "Insider", "Report", "Weekly", "Illustrated", "Times", "Guide", "Scene",
};

// Twenty US magazine title openers, some of two words ("Great Lakes", "Gulf Coast", "Bay Area").
constexpr std::string_view kUsMagazinePrefixes[] = {
    "American", "Modern", "Practical", "Northern", "Southern", "Western", "Coastal",
    "Heartland", "Urban", "Country", "Pacific", "Atlantic", "Great Lakes", "Mountain", "New",
    "Sunbelt", "Midwest", "Prairie", "Gulf Coast", "Bay Area",
};

// Fifteen Canadian openers. Nine of them, Northern, Prairie, Pacific, Atlantic, Great Lakes,
// Modern, Practical, Urban and Country, are also in kUsMagazinePrefixes, so an opener alone does
// not show the country.
constexpr std::string_view kCanadianMagazinePrefixes[] = {
    "Canadian", "Northern", "Prairie", "Maritime", "Pacific", "True North", "Atlantic",
    "Great Lakes", "Modern", "Practical", "Urban", "Country", "Boreal", "West Coast", "Laurentian",
};

// Twenty trade-publication endings, placed after a word from a trade category's word list.
constexpr std::string_view kTradeSuffixes[] = {
    "Today", "News", "Report", "Journal", "Week", "Insider", "Review", "Digest", "Business",
    "Professional", "Executive", "Quarterly", "Management", "Age", "Times", "Monthly", "Focus",
    "Update", "Bulletin", "Leader",
};

// Sixteen radio slogans. Some include the article ("The Mix", "The River") and others do not
// ("Lite", "Kool"), so text built around them must not add its own "The".
constexpr std::string_view kRadioSlogans[] = {
    "The Mix", "Lite", "Classic Hits", "Country", "Smooth Jazz", "Rock", "Hits", "The River",
    "The Point", "Oldies", "The Wave", "Kool", "Star", "Magic", "Hot", "The Bull",
};

// Thirty cable topics, many joined with a literal "&". "Science & Nature" is also a magazine
// category label, so the same string can appear in both roles.
constexpr std::string_view kCableTopics[] = {
    "Outdoor Living", "Family Cooking", "Classic Film", "Regional News", "Travel & Leisure",
    "Home Improvement", "Country Music", "Business Report", "Weather Watch", "Science & Nature",
    "Auto Enthusiast", "Faith & Family", "Legal Affairs", "Garden & Patio", "Public Affairs",
    "High School Sports", "Fishing & Hunting", "Arts & Culture", "Health & Wellness", "Pet Life",
    "Antiques & Collectibles", "Home Shopping", "Farm & Ranch", "Boating", "Crafts & Hobbies",
    "Documentary", "Kids & Family", "Talk Radio Simulcast", "Motorsports", "Real Estate",
};

// Twelve single-word modifiers for daily titles. "Daily" is one of them, so a title that also adds
// "Daily" elsewhere could repeat the word.
constexpr std::string_view kDailyModifiers[] = {
    "Metro", "County", "Area", "Regional", "Tri-County", "Daily", "Morning", "Evening",
    "Sunday", "Valley", "Capital", "Community",
};

// Twenty one-word topics for online outlets, each capitalised with no spaces.
constexpr std::string_view kOnlineTopics[] = {
    "Tech", "Policy", "Health", "Money", "Food", "Travel", "Style", "Science", "Sports",
    "Culture", "Green", "Startup", "Gadget", "Auto", "Parent", "Campus", "Market", "Civic",
    "Outdoor", "Film",
};

// Sixteen free-text US region names. They are not state codes and do not appear in kUsStates, so
// regionName cannot be used on them.
constexpr std::string_view kUsRegions[] = {
    "Midwest", "Northeast", "Southwest", "Pacific Northwest", "Gulf Coast", "Mountain West",
    "New England", "Great Plains", "Mid-Atlantic", "Southeast", "Great Lakes", "Rocky Mountain",
    "Delta", "Ozark", "Appalachian", "Central Valley",
};

// Twelve free-text Canadian region names, outside kCanadianProvinces for the same reason.
constexpr std::string_view kCanadianRegions[] = {
    "Atlantic", "Prairie", "Northern", "Pacific", "Central Canada", "Maritime", "Western",
    "Eastern Townships", "Northern Ontario", "Interior", "Arctic", "Golden Horseshoe",
};

// Twelve lower-case mailbox tokens with no spaces or "@". "city.desk" is the only one that
// contains a dot.
constexpr std::string_view kGenericMailboxes[] = {
    "newsroom", "news", "editor", "tips", "desk", "info", "letters", "press", "features",
    "assignments", "city.desk", "newsdesk",
};

// Each of these sixteen word arrays holds eight entries, some of two words. They must stay
// declared above kMagazineCategories, because a constexpr initialiser can refer only to arrays
// that are already declared.
constexpr std::string_view kArtsWords[] = {"Stage", "Gallery", "Canvas", "Encore", "Curtain Call", "Arts", "Palette", "Spotlight"};
constexpr std::string_view kAutoWords[] = {"Motor", "Road", "Car", "Driver", "Classic Car", "Horsepower", "Garage", "Wheels"};
constexpr std::string_view kBusinessWords[] = {"Business", "Capital", "Enterprise", "Market", "Venture", "Boardroom", "Dividend", "Commerce"};
constexpr std::string_view kComputerWords[] = {"Computing", "Byte", "Network", "Digital", "Software", "Data", "Circuit", "Code"};
constexpr std::string_view kEducationWords[] = {"Classroom", "Campus", "Teacher", "Learning", "School", "Scholar", "Educator", "Study"};
constexpr std::string_view kFashionWords[] = {"Style", "Fashion", "Beauty", "Vogue", "Runway", "Glamour", "Chic", "Wardrobe"};
constexpr std::string_view kFoodWords[] = {"Kitchen", "Table", "Cook", "Vine", "Harvest", "Flavor", "Bistro", "Pantry"};
constexpr std::string_view kHealthWords[] = {"Health", "Fitness", "Wellness", "Runner", "Vitality", "Active", "Body", "Balance"};
constexpr std::string_view kHomeWords[] = {"Home", "Garden", "House", "Cottage", "Backyard", "Interiors", "Homestead", "Porch"};
constexpr std::string_view kParentingWords[] = {"Parent", "Family", "Kids", "Baby", "Mom", "Dad", "Household", "Child"};
constexpr std::string_view kScienceWords[] = {"Science", "Discovery", "Nature", "Frontier", "Astronomy", "Explorer", "Inquiry", "Cosmos"};
constexpr std::string_view kSportsWords[] = {"Sports", "Angler", "Golf", "Outdoor", "Hunter", "Paddler", "Trail", "Wildlife"};
constexpr std::string_view kTravelWords[] = {"Travel", "Journey", "Voyager", "Getaway", "Destination", "Passport", "Road Trip", "Wanderer"};
// "Encore Living" and the "Encore" in kArtsWords are different strings, so the two categories
// share no exact entry.
constexpr std::string_view kSeniorWords[] = {"Seniors", "Retirement", "Golden Years", "Boomer", "Prime Time", "Second Act", "Legacy", "Encore Living"};
constexpr std::string_view kMusicWords[] = {"Music", "Guitar", "Rhythm", "Melody", "Songwriter", "Jazz", "Bluegrass", "Sound"};
constexpr std::string_view kPetWords[] = {"Pet", "Dog", "Cat", "Horse", "Companion", "Paws", "Equine", "Bird"};

// Sixteen entries, each built from a label and one of the word arrays above, with labels in
// alphabetical order. Every magazine word array is used exactly once here.
constexpr Category kMagazineCategories[] = {
    {"Arts & Entertainment", kArtsWords}, {"Automotive", kAutoWords},
    {"Business & Finance", kBusinessWords}, {"Computers & Technology", kComputerWords},
    {"Education", kEducationWords}, {"Fashion & Beauty", kFashionWords},
    {"Food & Drink", kFoodWords}, {"Health & Fitness", kHealthWords},
    {"Home & Garden", kHomeWords}, {"Music", kMusicWords}, {"Parenting & Family", kParentingWords},
    {"Pets & Animals", kPetWords}, {"Science & Nature", kScienceWords}, {"Seniors", kSeniorWords},
    {"Sports & Recreation", kSportsWords}, {"Travel", kTravelWords},
};

// Fourteen trade word arrays of eight entries each, kept above kTradeCategories for the same
// constexpr reason. "Broker" appears in both kInsuranceWords and kRealEstateWords.
constexpr std::string_view kAgricultureWords[] = {"Farm", "Grain", "Dairy", "Cattle", "Crop", "Agri", "Orchard", "Feed & Seed"};
constexpr std::string_view kConstructionWords[] = {"Builder", "Contractor", "Construction", "Architect", "Concrete", "Roofing", "Site", "Remodeler"};
constexpr std::string_view kBankingWords[] = {"Banking", "Lender", "Credit Union", "Mortgage", "Treasury", "Payments", "Community Bank", "Fintech"};
constexpr std::string_view kEnergyWords[] = {"Energy", "Power", "Utility", "Pipeline", "Solar", "Grid", "Oil & Gas", "Wind"};
constexpr std::string_view kFoodServiceWords[] = {"Restaurant", "Food Service", "Grocer", "Baker", "Beverage", "Catering", "Chef", "Menu"};
constexpr std::string_view kHealthcareWords[] = {"Hospital", "Nursing", "Pharmacy", "Clinic", "Physician", "Dental", "Medical Practice", "Care Provider"};
constexpr std::string_view kHospitalityWords[] = {"Hotel", "Lodging", "Hospitality", "Resort", "Meeting", "Tourism", "Innkeeper", "Event Planner"};
constexpr std::string_view kInsuranceWords[] = {"Insurance", "Underwriter", "Agent", "Risk", "Claims", "Benefits", "Broker", "Actuary"};
constexpr std::string_view kLegalWords[] = {"Law", "Legal", "Bar", "Counsel", "Court", "Attorney", "Paralegal", "Litigation"};
constexpr std::string_view kManufacturingWords[] = {"Plant", "Manufacturing", "Machine Shop", "Tooling", "Plastics", "Metalworking", "Assembly", "Factory"};
constexpr std::string_view kRealEstateWords[] = {"Realty", "Property", "Real Estate", "Broker", "Apartment", "Commercial Property", "Housing", "Appraiser"};
constexpr std::string_view kRetailWords[] = {"Retail", "Store", "Merchant", "Shopper Marketing", "Franchise", "Hardware Dealer", "Convenience Store", "Boutique"};
constexpr std::string_view kTransportWords[] = {"Fleet", "Trucking", "Freight", "Logistics", "Transit", "Shipping", "Warehouse", "Cargo"};
constexpr std::string_view kTechTradeWords[] = {"IT", "Telecom", "Channel Partner", "Security", "Cloud", "Integrator", "Broadband", "Software Buyer"};

// Fourteen entries with labels in alphabetical order. kTechTradeWords is declared last but is
// listed here under "Information Technology", between Hospitality and Insurance. So the order
// callers see comes from this table, not from the declarations above.
constexpr Category kTradeCategories[] = {
    {"Agriculture", kAgricultureWords}, {"Architecture & Construction", kConstructionWords},
    {"Banking & Finance", kBankingWords}, {"Energy & Utilities", kEnergyWords},
    {"Food Service", kFoodServiceWords}, {"Healthcare", kHealthcareWords},
    {"Hospitality & Travel", kHospitalityWords}, {"Information Technology", kTechTradeWords},
    {"Insurance", kInsuranceWords}, {"Legal", kLegalWords}, {"Manufacturing", kManufacturingWords},
    {"Real Estate", kRealEstateWords}, {"Retail", kRetailWords},
    {"Transportation & Logistics", kTransportWords},
};

// Five radio category labels. Unlike the magazine and trade tables, these are plain strings with
// no word arrays attached.
constexpr std::string_view kRadioCategories[] = {
    "News/Talk", "Public Radio", "Sports", "Music & Entertainment", "College Radio",
};

// Four television category labels, plain strings like kRadioCategories.
constexpr std::string_view kTelevisionCategories[] = {
    "Network Affiliates", "Independent Stations", "Public Television", "Cable Networks",
};
// clang-format on

}  // namespace

// The fixed-size array converts to a span whose size comes from the array itself, so adding or
// removing rows needs no change here. The view points at static storage and never dangles.
std::span<const UsCity> usCities() {
    return kUsCities;
}
// Returns the Canadian city rows in province-group order; the span holds no copy of the table.
std::span<const CanadianCity> canadianCities() {
    return kCanadianCities;
}
// Passing this span to regionName finds every state code used by the US city table.
std::span<const Region> usStates() {
    return kUsStates;
}
// Pass this span, not usStates(), when looking up Canadian codes; a province code is not found in
// the US table.
std::span<const Region> canadianProvinces() {
    return kCanadianProvinces;
}

// Scans `regions` in order and returns the first entry whose code equals `code` exactly. Codes are
// unique in both tables, so the first match is the only one. regionName(usStates(), "TX") gives
// "Texas". "tx" and the empty string match nothing, so each comes back unchanged.
std::string_view regionName(std::span<const Region> regions, std::string_view code) {
    for (const Region& r : regions)
        if (r.code == code) return r.name;
    // On a miss the result is the caller's own view, so it lives only as long as the caller's
    // string. For example, regionName(usStates(), "ON") returns "ON" because provinces are not in
    // the US table.
    return code;
}

// Shares six names with frenchFirstNames(); see the list above for which ones.
std::span<const std::string_view> englishFirstNames() {
    return kEnglishFirstNames;
}
// Holds two repeated surnames, so its length counts each copy.
std::span<const std::string_view> englishLastNames() {
    return kEnglishLastNames;
}
// A separate list from englishFirstNames(), with accented and hyphenated entries.
std::span<const std::string_view> frenchFirstNames() {
    return kFrenchFirstNames;
}
std::span<const std::string_view> frenchLastNames() {
    return kFrenchLastNames;
}
std::span<const std::string_view> streetNames() {
    return kStreetNames;
}
std::span<const std::string_view> canadianStreetNames() {
    return kCanadianStreetNames;
}
// Entries already include their type word; see the list above.
std::span<const std::string_view> frenchStreetNames() {
    return kFrenchStreetNames;
}
// Repeated entries weight the draw, as worked out at the list above.
std::span<const std::string_view> streetTypes() {
    return kStreetTypes;
}
std::span<const std::string_view> newspaperNouns() {
    return kNewspaperNouns;
}
std::span<const std::string_view> dailyModifiers() {
    return kDailyModifiers;
}
std::span<const std::string_view> frenchNewspaperTitles() {
    return kFrenchNewspaperTitles;
}
std::span<const std::string_view> frenchWeeklyTitles() {
    return kFrenchWeeklyTitles;
}
std::span<const std::string_view> frenchDistricts() {
    return kFrenchDistricts;
}
std::span<const std::string_view> weeklyNouns() {
    return kWeeklyNouns;
}
std::span<const std::string_view> townPrefixes() {
    return kTownPrefixes;
}
// Eight endings begin with a space; the rest join the prefix directly.
std::span<const std::string_view> townSuffixes() {
    return kTownSuffixes;
}
// English districts; "West Side" and "Westside" are distinct entries.
std::span<const std::string_view> districts() {
    return kDistricts;
}
std::span<const std::string_view> magazineSuffixes() {
    return kMagazineSuffixes;
}
std::span<const std::string_view> usMagazinePrefixes() {
    return kUsMagazinePrefixes;
}
std::span<const std::string_view> canadianMagazinePrefixes() {
    return kCanadianMagazinePrefixes;
}
std::span<const std::string_view> tradeSuffixes() {
    return kTradeSuffixes;
}
std::span<const std::string_view> radioSlogans() {
    return kRadioSlogans;
}
std::span<const std::string_view> cableTopics() {
    return kCableTopics;
}
std::span<const std::string_view> onlineTopics() {
    return kOnlineTopics;
}
std::span<const std::string_view> usRegions() {
    return kUsRegions;
}
std::span<const std::string_view> canadianRegions() {
    return kCanadianRegions;
}
// Lower-case tokens; only "city.desk" contains a dot.
std::span<const std::string_view> genericMailboxes() {
    return kGenericMailboxes;
}
// Each category carries a label and an eight-word array, labels in alphabetical order.
std::span<const Category> magazineCategories() {
    return kMagazineCategories;
}
// Order follows the table, with "Information Technology" in its alphabetical place rather than
// last.
std::span<const Category> tradeCategories() {
    return kTradeCategories;
}
// Labels only, with no word arrays attached.
std::span<const std::string_view> radioCategories() {
    return kRadioCategories;
}
// Labels only, like radioCategories().
std::span<const std::string_view> televisionCategories() {
    return kTelevisionCategories;
}

}  // namespace norvale::media::vocabulary
